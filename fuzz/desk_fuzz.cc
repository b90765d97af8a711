// A backup folder given to nivar-demo --from-backup is outside input: its
// replies and plant file, whatever they hold, must be taken or refused with
// a reason, never crash. A state that is taken must make a gateway that
// answers every command of the wizard without throwing, and a plan of it
// must read back as a desk gateway again.
//
// The input is the replies to 10, 19, 11, 21, 13, 26, 30 and 36 and the
// plant file, split at NUL bytes; an empty piece is a file the backup lacks
// (11, 21 and 13 are then empty texts, as a cut-off file is).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/protocol.h"
#include "record/backup.h"
#include "sim/desk_plan.h"
#include "sim/gateway_model.h"
#include "sim/state_from_backup.h"

namespace {

constexpr int kReplies[] = {10, 19, 11, 21, 13, 26, 30, 36};
constexpr int kRequired[] = {11, 21, 13};

bool Required(int cmd) {
  for (int r : kRequired)
    if (r == cmd) return true;
  return false;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every read of the wizard and a few writes built from the gateway's own
// replies: none may throw.
void Exercise(nivar::sim::GatewayModel& gateway) {
  for (int cmd = 10; cmd <= 38; ++cmd) gateway.Handle(R"({"cmd":)" + std::to_string(cmd) + "}");
  const auto cloud = nivar::ReadArg(gateway.Handle(nivar::kCmd26));
  if (cloud) gateway.Handle(nivar::WriteWire(nivar::Cmd27(*cloud, true)));
  gateway.Handle(nivar::WriteWire(nivar::Cmd31()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  nivar::BackupContents backup;
  backup.created = "2026-12-15T19:14:44Z";
  const auto next = [&rest] {
    const auto end = rest.find('\0');
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return std::string(piece);
  };
  for (int cmd : kReplies) {
    std::string text = next();
    if (!text.empty() || Required(cmd)) backup.startup[cmd] = std::move(text);
  }
  backup.plant_file = next();

  std::string err;
  const auto desk = nivar::sim::StateFromBackup(backup, &err);
  if (!desk) {
    Check(!err.empty());
    return 0;
  }
  auto gateway = nivar::sim::GatewayModel::FromJson(desk->state, &err);
  Check(gateway.has_value());
  Exercise(*gateway);

  // The plan of that gateway is a backup the desk takes again.
  nivar::ReplyTexts replies;
  std::string plant_file;
  Check(nivar::sim::PlanReplies(gateway->state(), &replies, &plant_file, &err));
  nivar::BackupContents plan;
  plan.created = backup.created;
  plan.startup = std::move(replies);
  plan.plant_file = std::move(plant_file);
  Check(nivar::sim::StateFromBackup(plan, &err).has_value());
  return 0;
}

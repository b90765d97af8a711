#include "sim/desk_plan.h"

#include <system_error>
#include <utility>

#include "nivar_version.h"
#include "protocol/codec.h"
#include "protocol/json_members.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "protocol/startup_reads.h"
#include "sim/plant_file.h"

namespace nivar::sim {

namespace {

// Commands that change what the gateway holds: the apply sequence's, the
// plant's (20), the cloud's (27), a plant file import (34) and an upload (38).
constexpr int kWriteCommands[] = {kCmdController, kCmdClock, 20,         kCmdNetwork, 27,
                                  kCmdRestart,    34,        kCmdModbus, 38};

bool IsWrite(int cmd) {
  for (int w : kWriteCommands)
    if (w == cmd) return true;
  return false;
}

// Whether the gateway answered the request as carried out.
bool CarriedOut(int cmd, const std::vector<std::string>& replies) {
  if (replies.size() != 1) return false;
  if (cmd == 34) {
    const auto arg = ReadArg(replies[0]);
    const auto status = arg ? arg->find("auth_status") : Json::const_iterator{};
    return arg && status != arg->end() && *status == kAuthAccepted;
  }
  return ReadResponse(replies[0]) == 0;
}

}  // namespace

bool PlanReplies(const Json& state, ReplyTexts* replies, std::string* plant_file,
                 std::string* err) {
  // Network settings written are used from the restart on; the plan is of
  // the gateway as the installer set it.
  Json planned = state;
  if (planned.is_object() && planned.contains("network_pending")) {
    planned["network"] = planned["network_pending"];
    planned.erase("network_pending");
  }
  auto gateway = GatewayModel::FromJson(planned, err);
  if (!gateway) return false;
  replies->clear();
  // Every start-up read: the network way makes them all.
  for (const StartupRead& read : kNetworkStartupReads)
    (*replies)[read.cmd] = gateway->Handle(read.message);
  if (planned.contains("modbus")) (*replies)[36] = gateway->Handle(kCmd36);
  const Bytes file = ExportPlantFile(gateway->state());
  plant_file->assign(file.begin(), file.end());
  return true;
}

std::optional<std::filesystem::path> WritePlan(const GatewayModel& model,
                                               const std::filesystem::path& root, std::time_t now,
                                               std::string* err) {
  const Json state = model.state();
  ReplyTexts replies;
  std::string plant_file;
  if (!PlanReplies(state, &replies, &plant_file, err)) return std::nullopt;
  BackupIdentity identity;
  identity.plant_name = TextOrEmpty(ObjectMember(state, "plant"), "plant_name");
  identity.serial_code = TextOrEmpty(ObjectMember(state, "plant"), "plant_part_num");
  identity.mac = TextOrEmpty(ObjectMember(state, "network"), "wlan_bssid");
  // Not read over a link: made at the desk, by the simulator.
  identity.link = "simulator";
  identity.address = "nivar-demo";
  identity.version = std::string(kVersion);
  auto plan = Backup::Create(root, identity, replies, plant_file, now, err);
  if (!plan) return std::nullopt;
  return plan->folder();
}

PlanKeeper::PlanKeeper(GatewayModel& model, std::filesystem::path root,
                       std::function<std::time_t()> now, Say say)
    : model_(model), root_(std::move(root)), now_(std::move(now)), say_(std::move(say)) {
  model_.SetObserver(
      [this](int cmd, const std::vector<std::string>& replies) { Observe(cmd, replies); });
}

PlanKeeper::~PlanKeeper() { model_.SetObserver(nullptr); }

void PlanKeeper::Observe(int cmd, const std::vector<std::string>& replies) {
  if (!IsWrite(cmd) || !CarriedOut(cmd, replies)) return;
  std::lock_guard<std::mutex> lock(mu_);
  unplanned_ = true;
  // The apply page's write ends with the network settings, or with the
  // restart when the gateway has Modbus.
  if (cmd == kCmdNetwork || cmd == kCmdRestart) WriteLocked();
}

void PlanKeeper::Finish() {
  std::lock_guard<std::mutex> lock(mu_);
  if (unplanned_) WriteLocked();
}

std::optional<std::filesystem::path> PlanKeeper::plan() const {
  std::lock_guard<std::mutex> lock(mu_);
  return plan_;
}

void PlanKeeper::WriteLocked() {
  std::string err;
  auto folder = WritePlan(model_, root_, now_(), &err);
  if (!folder) {
    // Still unplanned: the next write or the end tries again.
    if (say_) say_("the plan could not be written: " + err);
    return;
  }
  unplanned_ = false;
  // One run, one plan: the one before is of the same desk session, only
  // older.
  if (plan_ && *plan_ != *folder) {
    std::error_code ec;
    std::filesystem::remove_all(*plan_, ec);
  }
  plan_ = std::move(folder);
  if (say_) say_("plan written to " + TextOf(*plan_));
}

}  // namespace nivar::sim

// The plan of a desk session: written when a write of the apply page ends at
// the simulated gateway, replaced by the next one, written at the end for
// other writes; a folder ReadBackup and MakeRestoreSequence take, holding the
// settings as the installer set them (network settings before the restart
// included) and no secret.

#include "sim/desk_plan.h"

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>

#include "apply/restore_sequence.h"
#include "protocol/protocol.h"
#include "record/mask.h"
#include "sim/state_from_backup.h"
#include "support/examples.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace nivar::sim {
namespace {

using testing::ReadAll;
using testing::TempFolder;

constexpr std::time_t kNow = 1797362084;  // 2026-12-15T19:14:44Z

GatewayModel Small() {
  std::string err;
  auto model = GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
  EXPECT_TRUE(model) << err;
  return std::move(*model);
}

std::int64_t Send(GatewayModel& m, const Json& message) {
  return ReadResponse(m.Handle(WriteWire(message))).value_or(-99);
}

Json NewNetwork(const std::string& ip) {
  NetworkSettings net;
  net.ip_addr = ip;
  net.subnet_mask = "255.255.0.0";
  net.gateway = "10.1.0.1";
  net.dns1 = "10.1.0.1";
  net.dns2 = "1.1.1.1";
  return Cmd22(net);
}

std::vector<std::filesystem::path> Folders(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(root, ec)) out.push_back(e.path());
  return out;
}

// Lines the keeper said, thread-safe (the transports' threads call it).
struct Said {
  std::mutex mu;
  std::vector<std::string> lines;
  PlanKeeper::Say sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mu);
      lines.push_back(line);
    };
  }
};

TEST(PlanKeeper, WritesThePlanWhenAWriteEndsAndKeepsOnePerRun) {
  GatewayModel gateway = Small();
  TempFolder tmp;
  const auto root = tmp.path() / "plans";
  std::time_t now = kNow;
  Said said;
  PlanKeeper keeper(
      gateway, root, [&] { return now; }, said.sink());

  // Reads and refused writes are no reason for a plan.
  gateway.Handle(kCmd11);
  EXPECT_EQ(Send(gateway, NewNetwork("999.1.1.1")), -1);
  EXPECT_FALSE(keeper.plan());

  // The network settings end a write to a gateway without Modbus.
  EXPECT_EQ(Send(gateway, NewNetwork("10.1.2.3")), 0);
  const auto first = keeper.plan();
  ASSERT_TRUE(first);
  EXPECT_EQ(Folders(root), std::vector{*first});
  EXPECT_EQ(said.lines, std::vector<std::string>{"plan written to " + first->string()});

  std::string err;
  const auto plan = ReadBackup(*first, &err);
  ASSERT_TRUE(plan) << err;
  EXPECT_EQ(plan->identity.plant_name, "Café Central");
  EXPECT_EQ(plan->identity.serial_code, "NV-GW-000123");
  EXPECT_EQ(plan->created, "2026-12-15T19:14:44Z");
  // The settings as set, though the gateway uses them from its restart on.
  EXPECT_EQ(ReadArg(plan->startup.at(21)).value()["ip_addr"], "10.1.2.3");
  EXPECT_EQ(ReadArg(plan->startup.at(19)).value()["plant_password"], std::string(kMasked));
  EXPECT_EQ(ReadAll(*first / "startup" / "19.json").find("nivar123"), std::string::npos);
  EXPECT_FALSE(plan->plant_file.empty());
  const auto restore = MakeRestoreSequence(plan->startup, kNow, &err);
  ASSERT_TRUE(restore) << err;
  EXPECT_TRUE(restore->modbus);
  EXPECT_EQ(restore->messages.size(), 11u + 4u);  // each controller, 37, 14, 22, 31
  EXPECT_EQ(restore->messages[13]["arg"]["ip_addr"], "10.1.2.3");

  // The restart that ends a write with Modbus: a new plan replaces the
  // run's first.
  ++now;
  EXPECT_EQ(Send(gateway, Cmd31()), 0);
  const auto second = keeper.plan();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(Folders(root), std::vector{*second});

  // Nothing written since: the end adds nothing.
  keeper.Finish();
  EXPECT_EQ(keeper.plan(), second);
  EXPECT_EQ(said.lines.size(), 2u);
}

TEST(PlanKeeper, OtherWritesArePlannedAtTheEnd) {
  GatewayModel gateway = Small();
  TempFolder tmp;
  Said said;
  PlanKeeper keeper(
      gateway, tmp.path(), [] { return kNow; }, said.sink());
  Json cloud = ReadArg(gateway.Handle(kCmd26)).value();
  EXPECT_EQ(Send(gateway, Cmd27(cloud, true)), 0);
  EXPECT_FALSE(keeper.plan());
  keeper.Finish();
  ASSERT_TRUE(keeper.plan());
  std::string err;
  const auto plan = ReadBackup(*keeper.plan(), &err);
  ASSERT_TRUE(plan) << err;
  EXPECT_EQ(ReadArg(plan->startup.at(26)).value()["mqtt_send_all_reg"], true);
}

TEST(PlanKeeper, APlanThatCannotBeWrittenIsSaidAndTriedAgainAtTheEnd) {
  GatewayModel gateway = Small();
  TempFolder tmp;
  testing::WriteAll(tmp.path() / "plans", "a file where the folder should be");
  Said said;
  PlanKeeper keeper(
      gateway, tmp.path() / "plans", [] { return kNow; }, said.sink());
  EXPECT_EQ(Send(gateway, NewNetwork("10.1.2.3")), 0);  // carried out all the same
  EXPECT_FALSE(keeper.plan());
  keeper.Finish();
  EXPECT_FALSE(keeper.plan());
  ASSERT_EQ(said.lines.size(), 2u);
  for (const auto& line : said.lines)
    EXPECT_EQ(line.rfind("the plan could not be written: ", 0), 0u) << line;
}

TEST(PlanKeeper, APlanStartsTheDeskGatewayItWasWrittenOf) {
  GatewayModel gateway = Small();
  TempFolder tmp;
  PlanKeeper keeper(
      gateway, tmp.path(), [] { return std::time(nullptr); }, nullptr);
  EXPECT_EQ(Send(gateway, NewNetwork("10.1.2.3")), 0);
  ASSERT_TRUE(keeper.plan());
  std::string err;
  const auto plan = ReadBackup(*keeper.plan(), &err);
  ASSERT_TRUE(plan) << err;
  const auto desk = StateFromBackup(*plan, &err);
  ASSERT_TRUE(desk) << err;
  Json expected = gateway.state();
  expected["network"] = expected["network_pending"];
  for (const char* key : {"network", "modbus", "cloud", "system"})
    EXPECT_EQ(desk->state[key], expected[key]) << key;
  for (std::size_t i = 0; i < expected["controllers"].size(); ++i) {
    for (const char* key : {"unit_name", "com_port", "device_addr", "custom", "Profile"})
      EXPECT_EQ(desk->state["controllers"][i].value(key, Json()),
                expected["controllers"][i].value(key, Json()))
          << i << " " << key;
  }
}

}  // namespace
}  // namespace nivar::sim

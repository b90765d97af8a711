// A backup folder as the simulator's state: the gateway it makes answers the
// wizard's reads as the backed-up gateway did; what a backup lacks gets a
// stand-in; a reply the simulator could not hold is refused with its file
// named.

#include "sim/state_from_backup.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <utility>

#include "protocol/gateway_time.h"
#include "protocol/protocol.h"
#include "record/mask.h"
#include "sim/plant_file.h"
#include "support/examples.h"
#include "support/temp_folder.h"
#include "support/wizard_backup.h"

namespace nivar::sim {
namespace {

using testing::TempFolder;
using testing::WizardBackup;

constexpr std::int64_t kFastClock = 3600;  // a gateway clock an hour ahead of the PC's

GatewayModel Example(const std::string& name, const std::function<void(Json&)>& edit = {}) {
  std::string err;
  auto file = GatewayModel::FromFile(testing::ExamplePath(name), &err);
  EXPECT_TRUE(file) << err;
  Json state = file->state();
  if (edit) edit(state);
  auto model = GatewayModel::FromJson(state, &err);
  EXPECT_TRUE(model) << err;
  return std::move(*model);
}

BackupContents Read(const std::filesystem::path& folder) {
  std::string err;
  auto contents = ReadBackup(folder, &err);
  EXPECT_TRUE(contents) << err;
  return contents ? *contents : BackupContents{};
}

GatewayModel Desk(const BackupContents& backup, std::vector<std::string>* notes = nullptr) {
  std::string err;
  auto desk = StateFromBackup(backup, &err);
  EXPECT_TRUE(desk) << err;
  if (!desk) return Example("small.json");
  if (notes) *notes = desk->notes;
  auto model = GatewayModel::FromJson(desk->state, &err);
  EXPECT_TRUE(model) << err;
  return std::move(*model);
}

// The controllers as the state keeps them (own place and custom assignment
// apart), without the live packet counters.
Json Configured(const Json& state) {
  Json out = state["controllers"];
  for (Json& c : out) {
    c.erase("packet_recv");
    c.erase("packet_sent");
  }
  return out;
}

Json Arg(GatewayModel& m, std::string_view request) { return ReadArg(m.Handle(request)).value(); }

bool Mentions(const std::vector<std::string>& notes, const std::string& what) {
  for (const auto& n : notes)
    if (n.find(what) != std::string::npos) return true;
  return false;
}

TEST(StateFromBackup, TheDeskGatewayAnswersAsTheBackedUpOneDid) {
  for (const char* example : {"small.json", "no-modbus.json", "no-timezone.json"}) {
    SCOPED_TRACE(example);
    GatewayModel site = Example(example, [](Json& s) {
      s["clock"].erase("rtc_value");
      s["clock"]["offset_seconds"] = kFastClock;
      s["internet_status"] = -2;
    });
    TempFolder tmp;
    const std::time_t before = std::time(nullptr);
    const auto folder = WizardBackup(site, tmp.path(), before);
    const std::time_t after = std::time(nullptr);
    std::vector<std::string> notes;
    GatewayModel desk = Desk(Read(folder), &notes);

    for (std::string_view read : {kCmd10, kCmd21, kCmd26, kCmd30, kCmd36})
      EXPECT_EQ(desk.Handle(read), site.Handle(read)) << read;
    // Every controller where it really is, custom assignments included
    // (the plant file says where), so the list reads the same.
    EXPECT_EQ(Configured(desk.state()), Configured(site.state()));
    EXPECT_EQ(desk.HandleMessages(kCmd11).size(), site.HandleMessages(kCmd11).size());

    Json plant = Arg(desk, kCmd19);
    Json site_plant = Arg(site, kCmd19);
    EXPECT_EQ(plant["plant_password"], std::string(kStandInPassword));
    plant.erase("plant_password");
    site_plant.erase("plant_password");
    EXPECT_EQ(plant, site_plant);
    EXPECT_TRUE(Mentions(notes, std::string(kStandInPassword)));
    // The network login takes the stand-in.
    const Json login = Cmd33(site_plant["plant_name"], std::string(kStandInPassword));
    EXPECT_EQ(Arg(desk, WriteWire(login))["auth_status"], kAuthAccepted);

    Json clock = Arg(desk, kCmd13);
    Json site_clock = Arg(site, kCmd13);
    clock.erase("rtc_value");
    site_clock.erase("rtc_value");
    EXPECT_EQ(clock, site_clock);
    // The gateway's clock runs as far ahead of the PC's as it did.
    const auto offset = desk.state()["clock"]["offset_seconds"].get<std::int64_t>();
    EXPECT_GE(offset, kFastClock);
    EXPECT_LE(offset, kFastClock + (after - before));
  }
}

TEST(StateFromBackup, WhatTheBackupLacksGetsAStandIn) {
  GatewayModel site = Example("small.json", [](Json& s) { s["internet_status"] = -2; });
  const Json at_site = site.state();
  struct Case {
    std::vector<const char*> removed;
    std::function<void(GatewayModel&, const std::vector<std::string>&)> check;
  };
  const Case cases[] = {
      {{"startup/10.json"},
       [](GatewayModel& desk, auto&) {
         EXPECT_EQ(desk.state()["system"], (Json{{"reset_time", ""}, {"build", ""}}));
       }},
      {{"startup/19.json"},
       [&](GatewayModel& desk, auto& notes) {
         // The plant file knows the plant, the manifest the serial code.
         const Json plant = desk.state()["plant"];
         for (const char* key :
              {"plant_name", "plant_cat", "plant_id", "unit_name", "plant_part_num"})
           EXPECT_EQ(plant[key], at_site["plant"][key]) << key;
         EXPECT_EQ(plant["plant_password"], std::string(kStandInPassword));
         EXPECT_TRUE(Mentions(notes, "startup/19.json"));
       }},
      {{"startup/19.json", "plant-file.bin"},
       [&](GatewayModel& desk, auto&) {
         EXPECT_EQ(desk.state()["plant"]["plant_name"], at_site["plant"]["plant_name"]);
         EXPECT_EQ(desk.state()["plant"]["plant_part_num"], at_site["plant"]["plant_part_num"]);
         EXPECT_EQ(desk.state()["plant"]["plant_id"], "");
       }},
      {{"startup/26.json"},
       [&](GatewayModel& desk, auto&) { EXPECT_EQ(desk.state()["cloud"], at_site["cloud"]); }},
      {{"startup/30.json"},
       [](GatewayModel& desk, auto&) { EXPECT_EQ(desk.state()["internet_status"], 0); }},
      {{"startup/36.json"},
       [](GatewayModel& desk, auto& notes) {
         EXPECT_FALSE(desk.state().contains("modbus"));
         EXPECT_EQ(ReadResponse(desk.Handle(kCmd36)), -1);
         EXPECT_TRUE(Mentions(notes, "no Modbus"));
       }},
      {{"plant-file.bin"},
       [&](GatewayModel& desk, auto&) {
         // Without the plant file a custom assignment's own place is not
         // known: the controller sits with the port-less devices, and the
         // list still reports it at its assignment.
         const Json fan = desk.state()["controllers"][7];
         EXPECT_EQ(fan["unit_name"], "Extractor fan");
         EXPECT_EQ(fan["com_port"], 4);
         EXPECT_EQ(fan["custom"], (Json{{"com_port", 12}, {"device_addr", 9}}));
         const Json record = ReadArg(desk.HandleMessages(kCmd11)[7]).value()["controllers"][0];
         EXPECT_EQ(record["com_port"], 12);
         EXPECT_EQ(record["device_addr"], 9);
         EXPECT_EQ(desk.state()["cloud"], at_site["cloud"]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed.front());
    TempFolder tmp;
    const auto folder = WizardBackup(site, tmp.path(), std::time(nullptr));
    for (const char* file : c.removed) ASSERT_TRUE(std::filesystem::remove(folder / file));
    std::vector<std::string> notes;
    GatewayModel desk = Desk(Read(folder), &notes);
    c.check(desk, notes);
  }
}

TEST(StateFromBackup, AReplyTheSimulatorCannotHoldIsRefusedWithItsFile) {
  GatewayModel site = Example("small.json");
  TempFolder tmp;
  const BackupContents good = Read(WizardBackup(site, tmp.path(), std::time(nullptr)));
  const std::string record = R"({"unit_name":"A","online":true,"device_addr":1,"com_port":1)";
  const auto list = [](const std::string& rec) {
    return R"({"cmd":11,"arg":{"chunk_num":1,"chunk_index":1,"controllers":[)" + rec + "]}}";
  };
  struct Case {
    int cmd;
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {21, "garbage", "startup/21.json is not a settings reply"},
      {21, R"({"cmd":21,"arg":[1]})", "startup/21.json is not a settings reply"},
      {10, R"({"cmd":10})", "startup/10.json is not a settings reply"},
      {13, R"({"cmd":13,"arg":{"rtc_value":"2024-01-01T00:00:00"}})",
       "startup/13.json has no whole number \"rtc_dst\""},
      {13, R"({"cmd":13,"arg":{"rtc_dst":0,"time_zone":60,"sync_clock_with_cloud":"yes"}})",
       "\"sync_clock_with_cloud\" that is not true or false"},
      {13, R"({"cmd":13,"arg":{"rtc_dst":0,"time_zone":"60"}})",
       "\"time_zone\" that is not a whole number"},
      {19, R"({"cmd":19,"arg":{"plant_name":5}})",
       "startup/19.json has a \"plant_name\" that is not a text"},
      {11, "not json}}", "startup/11.json is not a controller list"},
      {11, list(record + R"(,"status_code":"x"})"), "\"status_code\" that is not a number"},
      {11, list(R"({"unit_name":"A","online":true,"device_addr":1,"com_port":"1"})"),
       "startup/11.json is not a controller list"},
      {11, list(R"({"unit_name":"A","device_addr":1,"com_port":1})"),
       "controller 0 has no boolean \"online\""},
      {30, R"({"cmd":30,"response":"x"})", "startup/30.json is not a status reply"},
      {36, "{", "startup/36.json is not a reply of the gateway"},
      {36, R"({"cmd":36,"arg":{"modbus_rtu":7}})", "\"modbus_rtu\" that is not a group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BackupContents bad = good;
    bad.startup[c.cmd] = c.text;
    std::string err;
    EXPECT_FALSE(StateFromBackup(bad, &err));
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
}

TEST(StateFromBackup, ReadsTheBackupsClockAsTheWizardDoes) {
  GatewayModel site = Example("small.json");
  TempFolder tmp;
  const BackupContents good = Read(WizardBackup(site, tmp.path(), std::time(nullptr)));
  std::tm created_tm{};
  ASSERT_TRUE(strptime(good.created.c_str(), "%Y-%m-%dT%H:%M:%SZ", &created_tm));
  const std::time_t created = timegm(&created_tm);
  // strptime, which read these before, rolled the 30th of February over and
  // skipped the blank; the wizard refuses both.
  const std::pair<const char*, bool> cases[] = {{"2026-06-10T12:00:00", true},
                                                {"2026-6-10T12:0:0", true},
                                                {"2026-02-30T10:00:00", false},
                                                {" 2026-06-10T12:00:00", false},
                                                {"2026-06-10T12:60:00", false}};
  for (const auto& [text, readable] : cases) {
    SCOPED_TRACE(text);
    ASSERT_EQ(ParseGatewayTime(text).has_value(), readable);
    BackupContents backup = good;
    backup.startup[13] =
        WriteWire(Json{{"cmd", 13}, {"arg", {{"rtc_dst", 0}, {"rtc_value", text}}}});
    std::string err;
    const auto desk = StateFromBackup(backup, &err);
    ASSERT_TRUE(desk) << err;
    const auto offset = desk->state["clock"]["offset_seconds"].get<std::int64_t>();
    if (const auto gateway = ParseGatewayTime(text)) {
      EXPECT_EQ(offset, *gateway - created);
      EXPECT_FALSE(Mentions(desk->notes, "cannot be placed in time"));
    } else {
      EXPECT_EQ(offset, 0);
      EXPECT_TRUE(Mentions(desk->notes, "cannot be placed in time"));
    }
  }
}

TEST(StateFromBackup, AModbusRefusalMeansAGatewayWithoutModbus) {
  GatewayModel site = Example("no-modbus.json");
  TempFolder tmp;
  BackupContents backup = Read(WizardBackup(site, tmp.path(), std::time(nullptr)));
  ASSERT_EQ(backup.startup.at(36), R"({"cmd":36,"response":-1})");
  std::vector<std::string> notes;
  GatewayModel desk = Desk(backup, &notes);
  EXPECT_FALSE(desk.state().contains("modbus"));
  EXPECT_FALSE(Mentions(notes, "Modbus"));
}

}  // namespace
}  // namespace nivar::sim

// A backup folder as the simulator's state: the gateway it makes answers the
// wizard's reads as the backed-up gateway did; what a backup lacks gets a
// stand-in; a reply the simulator could not hold is refused with its file
// named.

#include "sim/state_from_backup.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <utility>

#include "protocol/codec.h"
#include "protocol/gateway_time.h"
#include "protocol/protocol.h"
#include "record/mask.h"
#include "sim/desk_plan.h"
#include "sim/plant_file.h"
#include "support/examples.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/temp_folder.h"
#include "support/wizard_backup.h"

namespace nivar::sim {
namespace {

using testing::TempFolder;
using testing::WizardBackup;
using testing::WriteAll;

constexpr std::int64_t kFastClock = 3600;  // a gateway clock an hour ahead of the PC's

// Loads an example, lets `edit` change a copy of its state, then builds a second model from that
// copy, so an edited state still has to pass FromJson. The checks are EXPECT because gtest's
// ASSERT macros only work in functions returning void.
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

// A failed read is recorded by the EXPECT and an empty BackupContents comes back, so the caller
// never dereferences an empty optional.
BackupContents Read(const std::filesystem::path& folder) {
  std::string err;
  auto contents = ReadBackup(folder, &err);
  EXPECT_TRUE(contents) << err;
  return contents ? *contents : BackupContents{};
}

// Takes a backup through both steps, StateFromBackup and then GatewayModel::FromJson, so every
// test using it also shows that the model accepts the state. If the first step fails, the failure
// is recorded and an example gateway is returned; `notes` is then left as it was.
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
  // A copy, so erasing the counters below leaves the caller's state alone.
  Json out = state["controllers"];
  for (Json& c : out) {
    c.erase("packet_recv");
    c.erase("packet_sent");
  }
  return out;
}

// value() throws when the reply has no "arg", so a refused request ends the test instead of
// comparing against nothing.
Json Arg(GatewayModel& m, std::string_view request) { return ReadArg(m.Handle(request)).value(); }

// Looks for `what` as a substring of any note, so the tests fix only the telling words and not the
// whole sentence.
bool Mentions(const std::vector<std::string>& notes, const std::string& what) {
  for (const auto& n : notes)
    if (n.find(what) != std::string::npos) return true;
  return false;
}

// Builds a site gateway, writes its backup, makes a desk gateway from that folder and puts the
// same requests to both. Members that cannot match (password, running clock, packet counters) are
// taken out and, where it matters, checked separately.
TEST(StateFromBackup, TheDeskGatewayAnswersAsTheBackedUpOneDid) {
  for (const char* example : {"small.json", "no-modbus.json", "no-timezone.json"}) {
    SCOPED_TRACE(example);
    // The edited values differ from the fallbacks: a clock that cannot be placed gets offset 0 and
    // a missing status reply gets 0. With 3600 and -2 at the site, a fallback used by mistake
    // would show.
    GatewayModel site = Example(example, [](Json& s) {
      s["clock"].erase("rtc_value");
      s["clock"]["offset_seconds"] = kFastClock;
      s["internet_status"] = -2;
    });
    TempFolder tmp;
    // `before` is given to the backup as its time, and the site's clock is read at some moment up
    // to `after`. The pair therefore bounds the error in the offset checked at the end.
    const std::time_t before = std::time(nullptr);
    const auto folder = WizardBackup(site, tmp.path(), before);
    const std::time_t after = std::time(nullptr);
    std::vector<std::string> notes;
    GatewayModel desk = Desk(Read(folder), &notes);

    // These replies must match to the byte. Commands 19 and 13 are left out because one carries
    // the password and the other a moving clock; they are compared member by member further down.
    for (std::string_view read : {kCmd10, kCmd21, kCmd26, kCmd30, kCmd36})
      EXPECT_EQ(desk.Handle(read), site.Handle(read)) << read;
    // Every controller where it really is, custom assignments included
    // (the plant file says where), so the list reads the same.
    EXPECT_EQ(Configured(desk.state()), Configured(site.state()));
    EXPECT_EQ(desk.HandleMessages(kCmd11).size(), site.HandleMessages(kCmd11).size());

    Json plant = Arg(desk, kCmd19);
    Json site_plant = Arg(site, kCmd19);
    // The password is checked alone, then erased on both sides so that the rest of the two replies
    // can be compared as whole objects.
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
    // The two clocks are read at different moments, and a second may turn over between them. The
    // time itself is judged by the offset below.
    clock.erase("rtc_value");
    site_clock.erase("rtc_value");
    EXPECT_EQ(clock, site_clock);
    // The gateway's clock runs as far ahead of the PC's as it did.
    const auto offset = desk.state()["clock"]["offset_seconds"].get<std::int64_t>();
    // If the backup is stamped 1000 and the site's clock is read at 1002, that clock shows 4602
    // and the offset becomes 3602. So it may exceed 3600 by the seconds the backup took, but never
    // fall below it.
    EXPECT_GE(offset, kFastClock);
    EXPECT_LE(offset, kFastClock + (after - before));
  }
}

TEST(StateFromBackup, WhatTheBackupLacksGetsAStandIn) {
  GatewayModel site = Example("small.json", [](Json& s) { s["internet_status"] = -2; });
  const Json at_site = site.state();
  struct Case {
    // Paths relative to the backup folder. The first one also names the case in the trace, so the
    // list must not be empty.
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
         // With both files gone the name and part number still come back, so they have another
         // source in the backup. The plant_id has none and becomes an empty text.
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
         // A missing reply ends in the same state as a gateway without Modbus, which answers -1.
         // Only the note tells the two apart: the last test expects none when the refusal itself
         // was backed up.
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
         // The checks rely on the position in small.json, so the name is compared first to catch a
         // reordered example. The state keeps port 4 with the assignment 12/9 beside it, and the
         // list reports 12 and 9.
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
    // remove() returns false when there is no such file, so a mistyped path stops the test here
    // instead of checking a complete backup.
    for (const char* file : c.removed) ASSERT_TRUE(std::filesystem::remove(folder / file));
    std::vector<std::string> notes;
    GatewayModel desk = Desk(Read(folder), &notes);
    c.check(desk, notes);
  }
}

// One good backup is read once; each case replaces a single startup reply in a copy of it, so the
// refusal can only come from that reply.
TEST(StateFromBackup, AReplyTheSimulatorCannotHoldIsRefusedWithItsFile) {
  GatewayModel site = Example("small.json");
  TempFolder tmp;
  const BackupContents good = Read(WizardBackup(site, tmp.path(), std::time(nullptr)));
  // Left without its closing brace so that a case can append a member and close the record itself.
  const std::string record = R"({"unit_name":"A","online":true,"device_addr":1,"com_port":1)";
  const auto list = [](const std::string& rec) {
    return R"({"cmd":11,"arg":{"chunk_num":1,"chunk_index":1,"controllers":[)" + rec + "]}}";
  };
  // `cmd` picks the startup reply to replace, and `why` is a part of the error text that must
  // appear, not the whole of it.
  struct Case {
    int cmd;
    std::string text;
    std::string why;
  };
  // The reasons differ by how far reading gets. A text as "com_port" makes the whole list
  // unreadable, while a text as "status_code" leaves a readable list and is reported by the
  // member's name.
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
  // The offsets expected below are counted from this stamp, so the test cannot go on unless it
  // parses.
  const std::optional<std::time_t> read = ParseUtcStamp(good.created);
  ASSERT_TRUE(read);
  const std::time_t created = *read;
  // strptime, which read these before, rolled the 30th of February over and
  // skipped the blank; the wizard refuses both.
  const std::pair<const char*, bool> cases[] = {{"2026-06-10T12:00:00", true},
                                                {"2026-6-10T12:0:0", true},
                                                {"2026-02-30T10:00:00", false},
                                                {" 2026-06-10T12:00:00", false},
                                                {"2026-06-10T12:60:00", false}};
  for (const auto& [text, readable] : cases) {
    SCOPED_TRACE(text);
    // The branch below asks the same parser, so a parser that changed its mind would just move a
    // case to the other branch and pass. This line holds it to the table.
    ASSERT_EQ(ParseGatewayTime(text).has_value(), readable);
    BackupContents backup = good;
    backup.startup[13] =
        WriteWire(Json{{"cmd", 13}, {"arg", {{"rtc_dst", 0}, {"rtc_value", text}}}});
    std::string err;
    const auto desk = StateFromBackup(backup, &err);
    ASSERT_TRUE(desk) << err;
    const auto offset = desk->state["clock"]["offset_seconds"].get<std::int64_t>();
    if (const auto gateway = ParseGatewayTime(text)) {
      // For a backup created at 11:00:00 UTC on 2026-06-10, the stamp 12:00:00 gives 3600. The
      // form with single digits names the same moment and gives the same offset.
      EXPECT_EQ(offset, *gateway - created);
      EXPECT_FALSE(Mentions(desk->notes, "cannot be placed in time"));
    } else {
      // An unreadable clock does not refuse the backup: the desk runs at the PC's time and a note
      // says so.
      EXPECT_EQ(offset, 0);
      EXPECT_TRUE(Mentions(desk->notes, "cannot be placed in time"));
    }
  }
}

// Replies kept under another command's name, numbers the simulated gateway
// could not report back as they are, and more controllers than a list can
// announce: the desk would be another gateway than the site's, or one whose
// plan cannot be read again (the desk fuzz target's finding: a controller
// member holding a 20-digit number).
TEST(StateFromBackup, AFolderTheDeskCannotBeIsRefusedWithTheReason) {
  GatewayModel site = Example("small.json");
  TempFolder tmp;
  const BackupContents good = Read(WizardBackup(site, tmp.path(), std::time(nullptr)));
  // `member` is pasted in just before "device_addr", so it must be empty or end with its own
  // comma.
  const auto message = [](int cmd, const std::string& member) {
    return R"({"cmd":)" + std::to_string(cmd) +
           R"(,"arg":{"chunk_num":1,"chunk_index":1,"controllers":[{"unit_name":"A","online":true,)" +
           member + R"("device_addr":1,"com_port":1}]}})";
  };
  // One controller in each message, joined without a separator, comes to 4097: one more than the
  // limit of 4096.
  std::string many;
  for (int i = 0; i < 4097; ++i) many += message(11, "");
  struct Case {
    int cmd;
    std::string text;
    std::string why;
  };
  // Both long numbers exceed 18446744073709551615, the largest unsigned 64-bit value, so no 64-bit
  // integer can hold them. The "[1]" in the expected reason counts from 0 and means the second
  // "dns" entry.
  const Case cases[] = {
      {19, good.startup.at(21), "startup/19.json holds a reply to command 21, not to 19"},
      {21, R"({"arg":{"ip_addr":"10.0.0.2"}})", "startup/21.json is not a reply to command 21"},
      {30, R"({"cmd":31,"response":0})", "startup/30.json holds a reply to command 31"},
      {11, message(11, "") + message(12, ""), "startup/11.json holds a reply to command 12"},
      {11, message(11, R"("":97444444444444444444,)"),
       "startup/11.json controller 1 holds a whole number of more than 64 bits"},
      {21, R"({"cmd":21,"arg":{"ip_addr":"10.0.0.2","dns":[1,123456789012345678901]}})",
       "startup/21.json holds a whole number of more than 64 bits (member \"dns\" [1] )"},
      {11, many, "startup/11.json holds 4097 controllers, more than the 4096"},
  };
  for (const Case& c : cases) {
    // Cut short because the last case's text holds thousands of messages.
    SCOPED_TRACE(c.text.substr(0, 120));
    BackupContents bad = good;
    bad.startup[c.cmd] = c.text;
    std::string err;
    EXPECT_FALSE(StateFromBackup(bad, &err));
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
}

// A link anywhere in the folder could make the desk read a file from
// elsewhere: the folder is refused before anything in it is read.
TEST(StateFromBackup, AFolderHoldingALinkIsRefused) {
  namespace fs = std::filesystem;
  GatewayModel site = Example("small.json");
  struct Case {
    const char* name;
    bool folder_link;  // the link made is to a folder (else to a file)
    // Plants the link and returns the path to check, which is the backup itself except in the last
    // case, where it is the alias.
    std::function<fs::path(const fs::path& backup, const fs::path& outside)> make;
    std::string why;
  };
  const Case cases[] = {
      {"a reply that is a link", false,
       [](const fs::path& b, const fs::path& o) {
         // The real reply has to go first, since a link cannot be made under a name already taken.
         fs::remove(b / "startup" / "19.json");
         EXPECT_TRUE(testing::MakeLink(o / "19.json", b / "startup" / "19.json"));
         return b;
       },
       "startup/19.json is a link"},
      {"a folder that is a link", true,
       [](const fs::path& b, const fs::path& o) {
         EXPECT_TRUE(testing::MakeLink(o, b / "extra"));
         return b;
       },
       "extra is a link"},
      {"the backup itself a link", true,
       [](const fs::path& b, const fs::path& o) {
         EXPECT_TRUE(testing::MakeLink(b, o / "alias"));
         return o / "alias";
       },
       "it is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // File and folder links are asked about separately because a system may allow one and not the
    // other. A case that cannot be set up is reported and skipped, not failed.
    if (!(c.folder_link ? testing::CanLinkFolders() : testing::CanLinkFiles())) {
      std::cout << "left out here: " << c.name << " (no such link can be made here)\n";
      continue;
    }
    TempFolder tmp;
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside);
    // A well-formed reply to command 19, so the link is what gets the folder refused and not the
    // content behind it.
    WriteAll(outside / "19.json", R"({"cmd":19,"arg":{"plant_name":"Elsewhere"}})");
    const fs::path folder =
        c.make(WizardBackup(site, tmp.path() / "backups", std::time(nullptr)), outside);
    std::string err;
    EXPECT_FALSE(CheckBackupFolder(folder, &err));
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
  // The counterpart: an untouched backup passes, so the refusals above are due to the links.
  TempFolder tmp;
  std::string err;
  EXPECT_TRUE(CheckBackupFolder(WizardBackup(site, tmp.path(), std::time(nullptr)), &err)) << err;
}

// The plant file is opaque: the desk exports the site's bytes as they are,
// and the plan keeps them, until an import gives the gateway a file of its
// own.
TEST(StateFromBackup, TheDeskExportsTheSitesPlantFileAsItIs) {
  GatewayModel site = Example("small.json");
  TempFolder tmp;
  BackupContents backup = Read(WizardBackup(site, tmp.path(), std::time(nullptr)));
  // A hex escape runs on through every hex digit after it. The space after \xff and the backslash
  // after \x80 end them, so take care when editing the text.
  static constexpr char kOpaque[] = "\x00\xff site file \x80\r\n{not json";
  const std::string opaque(kOpaque, sizeof kOpaque - 1);  // the NUL at the start included
  backup.plant_file = opaque;
  GatewayModel desk = Desk(backup);

  const Bytes as_is(opaque.begin(), opaque.end());
  EXPECT_EQ(Arg(desk, kCmd35)["plant_file"], Base64Encode(as_is));
  ReplyTexts replies;
  std::string plan_file, err;
  // The plan gets the raw bytes, while the reply to command 35 carries them in Base64. Both must
  // come out of the state unchanged, though they are neither JSON nor valid UTF-8.
  ASSERT_TRUE(PlanReplies(desk.state(), &replies, &plan_file, &err)) << err;
  EXPECT_EQ(plan_file, opaque);

  // An import of the simulator's own file replaces it.
  const Json plant = Arg(desk, kCmd19);
  // Built from the desk's current state, and sent with the name and password the desk itself
  // reports, as the import is checked against them.
  const Bytes own = MakePlantFile(desk.state());
  const Json import = {{"cmd", 34},
                       {"arg",
                        {{"plant_name", plant["plant_name"]},
                         {"plant_password", plant["plant_password"]},
                         {"plant_file", Base64Encode(own)}}}};
  // Had the import been refused, the old file would still be there and the next check would fail
  // for a misleading reason.
  ASSERT_EQ(Arg(desk, import.dump())["auth_status"], kAuthAccepted);
  EXPECT_NE(Arg(desk, kCmd35)["plant_file"], Base64Encode(as_is));
}

TEST(StateFromBackup, AModbusRefusalMeansAGatewayWithoutModbus) {
  GatewayModel site = Example("no-modbus.json");
  TempFolder tmp;
  BackupContents backup = Read(WizardBackup(site, tmp.path(), std::time(nullptr)));
  // Makes sure the backup really holds the refusal as a reply; a missing file would take the other
  // path, the one that leaves a note.
  ASSERT_EQ(backup.startup.at(36), R"({"cmd":36,"response":-1})");
  std::vector<std::string> notes;
  GatewayModel desk = Desk(backup, &notes);
  EXPECT_FALSE(desk.state().contains("modbus"));
  // The site's own answer settles the matter, so nothing was made up and there is nothing to note.
  EXPECT_FALSE(Mentions(notes, "Modbus"));
}

}  // namespace
}  // namespace nivar::sim

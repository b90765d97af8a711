// The companion over the USB line of a simulated gateway (a pty): the
// backup folder matches the gateway, its report reads from the folder, and
// diff and restore put a changed gateway back as the backup found it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ctl/backup_report.h"
#include "ctl_fixture.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "record/backup.h"
#include "sim/pty_server.h"
#include "write/gateway_backup.h"

namespace nivar::ctl {
namespace {

using testing::CtlRunner;
using testing::CtlTempFolder;
using testing::ExampleModel;
using ::testing::HasSubstr;
using testing::Lines;
using testing::OnlyFolder;

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A gateway on a pty line.
struct UsbGateway {
  std::unique_ptr<sim::GatewayModel> model;
  std::unique_ptr<sim::PtyServer> server;

  explicit UsbGateway(std::unique_ptr<sim::GatewayModel> m) : model(std::move(m)) {
    server = std::make_unique<sim::PtyServer>(*model);
    std::string err;
    started = server->Start(&err);
  }
  const std::string& device() const { return server->pty_path(); }
  // Whether any request wrote to the gateway (12, 14, 22, 31, 37).
  bool written() const {
    for (const std::string& r : server->requests()) {
      const auto cmd = sim::PeekCommand(r);
      if (cmd && (*cmd == 12 || *cmd == 14 || *cmd == 22 || *cmd == 31 || *cmd == 37)) return true;
    }
    return false;
  }
  bool started = false;
};

class CtlUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_.home = home_.path() / "backups";
    // A silent pty is found out in a fraction of a second.
    runner_.line.byte_timeout = std::chrono::milliseconds(200);
  }

  // A backup of the example plant, under `root`; its folder.
  std::filesystem::path BackUpExample(const std::filesystem::path& root) {
    UsbGateway gw(ExampleModel());
    EXPECT_TRUE(gw.started);
    const auto r = runner_.Run({"backup", gw.device(), "-o", root.string()});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    return OnlyFolder(root);
  }

  CtlTempFolder home_;
  CtlRunner runner_;
};

TEST_F(CtlUsbTest, BackupFolderHoldsWhatTheGatewayHolds) {
  UsbGateway gw(ExampleModel());
  ASSERT_TRUE(gw.started);
  const auto root = home_.path() / "out";
  const auto r = runner_.Run({"backup", gw.device(), "-o", root.string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const auto folder = OnlyFolder(root);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(r.out, gw.device() + ": " + folder.string() + "\n");
  EXPECT_EQ(r.err, "");

  std::string err;
  const auto backup = ReadBackup(folder, &err);
  ASSERT_TRUE(backup) << err;
  const Json state = gw.model->state();
  EXPECT_EQ(backup->identity.plant_name, state["plant"]["plant_name"]);
  EXPECT_EQ(backup->identity.serial_code, state["plant"]["plant_part_num"]);
  EXPECT_EQ(backup->identity.mac, state["network"]["wlan_bssid"]);
  EXPECT_EQ(backup->identity.link, "usb");
  EXPECT_EQ(backup->identity.address, gw.device());

  const auto plant_file = PlantFileOf(gw.model->Handle(kCmd35), &err);
  ASSERT_TRUE(plant_file) << err;
  EXPECT_EQ(backup->plant_file, *plant_file);

  // The start-up reads of the USB way, and Modbus, which this plant has.
  std::vector<int> cmds;
  for (const auto& [cmd, text] : backup->startup) cmds.push_back(cmd);
  EXPECT_EQ(cmds, (std::vector<int>{10, 11, 13, 19, 21, 26, 36}));
  const auto list = JsonDecodeChunk(backup->startup.at(11));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->records.size(), state["controllers"].size());
  const auto modbus = ReadArg(backup->startup.at(36));
  ASSERT_TRUE(modbus);
  EXPECT_EQ((*modbus)["modbus_rtu"]["baud_rate"], state["modbus"]["modbus_rtu"]["baud_rate"]);

  // The plant password is masked in every file.
  const auto plant = ReadArg(backup->startup.at(19));
  ASSERT_TRUE(plant);
  EXPECT_EQ((*plant)["plant_name"], state["plant"]["plant_name"]);
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) {
      EXPECT_THAT(ReadAll(e.path()), ::testing::Not(HasSubstr("nivar123"))) << e.path();
    }
  }
}

TEST_F(CtlUsbTest, ASilentLineEndsWithItsReasonAndNoFolder) {
  UsbGateway gw(ExampleModel());
  ASSERT_TRUE(gw.started);
  sim::Faults silent;
  silent.silent = true;
  gw.server->SetFaults(silent);
  const auto root = home_.path() / "out";
  const auto r = runner_.Run({"backup", gw.device(), "-o", root.string()});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.err, gw.device() + ": it did not answer on " + gw.device() + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(root) && !std::filesystem::is_empty(root));
}

TEST_F(CtlUsbTest, NoGatewayOnUsbIsAFailureOfItsOwn) {
  const auto r = runner_.Run({"backup", "usb"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.err, "usb: no gateway is plugged in on USB\n");
}

TEST_F(CtlUsbTest, ReportOfABackupFolder) {
  const auto folder = BackUpExample(home_.path() / "out");
  ASSERT_FALSE(folder.empty());
  const auto r = runner_.Run({"report", folder.string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, (folder / "report.html").string() + "\n");
  const std::string html = ReadAll(folder / "report.html");
  EXPECT_THAT(html, HasSubstr("Café Central"));
  const Json json = Json::parse(ReadAll(folder / "report.json"), nullptr, false);
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json["plant_name"], "Café Central");
  EXPECT_EQ(json["serial_code"], "NV-GW-000123");
  EXPECT_EQ(json["time_zone"], "UTC+01:00");
  EXPECT_EQ(json["ip"], "192.168.1.50");
  EXPECT_EQ(json["modbus_present"], true);
  EXPECT_EQ(json["controllers"].size(), ExampleModel()->state()["controllers"].size());
  EXPECT_EQ(json["backup_folder"], folder.string());

  const auto elsewhere = home_.path() / "customer.html";
  const auto to_file = runner_.Run({"report", folder.string(), "-o", elsewhere.string()});
  ASSERT_EQ(to_file.status, kExitOk) << to_file.err;
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
  EXPECT_TRUE(std::filesystem::exists(home_.path() / "customer.json"));

  const auto not_backup = runner_.Run({"report", home_.path().string()});
  EXPECT_EQ(not_backup.status, kExitFailed);
  EXPECT_THAT(not_backup.err, HasSubstr("manifest.json"));
}

// The gateway's settings: its state without the traffic counters that
// every read moves on.
Json Settings(Json state) {
  for (Json& c : state["controllers"]) {
    c.erase("packet_recv");
    c.erase("packet_sent");
  }
  return state;
}

// The example plant, then changed on three pages and one controller.
std::unique_ptr<sim::GatewayModel> ChangedModel() {
  return ExampleModel([](Json& s) {
    s["clock"]["time_zone"] = 120;
    s["network"]["gateway"] = "192.168.1.254";
    s["controllers"][1]["unit_name"] = "Renamed";
    s["modbus"]["modbus_rtu"]["baud_rate"] = 19200;
  });
}

TEST_F(CtlUsbTest, DiffPrintsWhatARestoreWouldChange) {
  const auto folder = BackUpExample(home_.path() / "out");
  UsbGateway changed(ChangedModel());
  ASSERT_TRUE(changed.started);
  const Json before = Settings(changed.model->state());

  const auto r = runner_.Run({"diff", folder.string(), changed.device()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Restore the backup of Café Central (NV-GW-000123) made "));
  EXPECT_THAT(r.out, HasSubstr("UTC+02:00 -> UTC+01:00"));
  EXPECT_THAT(r.out, HasSubstr("192.168.1.254 -> 192.168.1.1"));
  EXPECT_THAT(r.out, HasSubstr("Renamed"));
  EXPECT_THAT(r.out, HasSubstr("19200 -> 9600"));
  EXPECT_THAT(r.out, HasSubstr("send: Command 12"));
  EXPECT_EQ(Settings(changed.model->state()), before);
  EXPECT_FALSE(changed.written());
}

TEST_F(CtlUsbTest, RestoreWithoutYesWritesNothing) {
  const auto folder = BackUpExample(home_.path() / "out");
  UsbGateway changed(ChangedModel());
  ASSERT_TRUE(changed.started);
  const Json before = Settings(changed.model->state());

  const auto r = runner_.Run({"restore", folder.string(), changed.device()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_THAT(r.out, HasSubstr("UTC+02:00 -> UTC+01:00"));
  EXPECT_THAT(Lines(r.out).back(), HasSubstr("Nothing written: add --yes"));
  EXPECT_EQ(Settings(changed.model->state()), before);
  EXPECT_FALSE(changed.written());
  EXPECT_FALSE(std::filesystem::exists(runner_.home));  // no backup either
}

TEST_F(CtlUsbTest, RestoreWithYesBringsTheGatewayBackAndReadsBack) {
  const auto folder = BackUpExample(home_.path() / "out");
  UsbGateway changed(ChangedModel());
  ASSERT_TRUE(changed.started);

  const auto r = runner_.Run({"restore", folder.string(), changed.device(), "--yes"});
  ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Read back: everything the gateway reports is as written."));
  EXPECT_THAT(r.out, HasSubstr("The gateway restarts."));
  EXPECT_EQ(Lines(r.out).back(), "Written.");

  const Json after = changed.model->state();
  const Json original = ExampleModel()->state();
  EXPECT_EQ(after["clock"]["time_zone"], original["clock"]["time_zone"]);
  EXPECT_EQ(after["network"], original["network"]);
  EXPECT_EQ(after["modbus"], original["modbus"]);
  ASSERT_EQ(after["controllers"].size(), original["controllers"].size());
  for (std::size_t i = 0; i < original["controllers"].size(); ++i)
    EXPECT_EQ(after["controllers"][i]["unit_name"], original["controllers"][i]["unit_name"]);
  EXPECT_EQ(after["restarts"], 1);

  // The backup before the write holds the gateway as it was, what was sent
  // and the read-back.
  const auto taken = OnlyFolder(runner_.home);
  ASSERT_FALSE(taken.empty());
  EXPECT_THAT(r.out, HasSubstr("backup: " + taken.string()));
  std::string err;
  const auto backup = ReadBackup(taken, &err);
  ASSERT_TRUE(backup) << err;
  EXPECT_THAT(backup->startup.at(11), HasSubstr("Renamed"));
  EXPECT_FALSE(backup->sent.empty());
  EXPECT_THAT(backup->sent.back(), HasSubstr("\"cmd\": 31"));
  EXPECT_THAT(ReadAll(taken / "readback.json"), HasSubstr("\"as_written\": true"));
  // Its outcome: at the read-back all but the restart was accepted; at the
  // end, everything.
  const Json readback = Json::parse(ReadAll(taken / "readback.json"));
  EXPECT_EQ(readback["outcome"]["not_sent"], Json::array({"Command 31: restart"}));
  EXPECT_TRUE(readback["outcome"]["failed"].empty());
  EXPECT_EQ(backup->outcome["accepted"].back(), "Command 31: restart");
  EXPECT_TRUE(backup->outcome["not_sent"].empty());
}

TEST_F(CtlUsbTest, RestoreStopsAtTheGatewaysRefusal) {
  const auto folder = BackUpExample(home_.path() / "out");
  UsbGateway changed(ChangedModel());
  ASSERT_TRUE(changed.started);
  sim::Faults refuse;
  refuse.commands = {12};
  refuse.fail_response = true;
  changed.server->SetFaults(refuse);

  const auto r = runner_.Run({"restore", folder.string(), changed.device(), "--yes"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_THAT(r.err, HasSubstr(changed.device() + ": the gateway refused the write"));
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  // Nothing after the refused controller went out.
  std::size_t controllers = 0;
  for (const std::string& req : changed.server->requests()) {
    const auto cmd = sim::PeekCommand(req);
    EXPECT_TRUE(!cmd || (*cmd != 14 && *cmd != 22 && *cmd != 31 && *cmd != 37)) << req;
    controllers += cmd == 12;
  }
  EXPECT_EQ(controllers, 1u);
}

// "Written" means accepted: the message and the backup's sent.jsonl say what
// the gateway took, the step it refused or did not answer, and what was not
// sent.
TEST_F(CtlUsbTest, RestoreSaysWhatTheGatewayAcceptedRefusedAndWasNotSent) {
  struct Case {
    int command;
    bool garbage;  // an unreadable reply instead of a refusal
    const char* sentence;
  };
  const Case cases[] = {
      {12, false,
       "accepted: nothing; refused: controller 1 of 11; not sent: controllers 2 to 11 of 11, the "
       "Modbus settings, the clock, the network settings, the restart"},
      {37, false,
       "accepted: 11 of 11 controllers; refused: the Modbus settings; not sent: the clock, the "
       "network settings, the restart"},
      {22, false,
       "accepted: 11 of 11 controllers, the Modbus settings, the clock; refused: the network "
       "settings; not sent: the restart"},
      {37, true,
       "accepted: 11 of 11 controllers; no readable reply: the Modbus settings; not sent: the "
       "clock, the network settings, the restart"},
  };
  const auto folder = BackUpExample(home_.path() / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    UsbGateway changed(ChangedModel());
    ASSERT_TRUE(changed.started);
    sim::Faults faults;
    faults.commands = {c.command};
    faults.fail_response = !c.garbage;
    faults.garbage = c.garbage;
    changed.server->SetFaults(faults);
    std::error_code ec;
    std::filesystem::remove_all(runner_.home, ec);

    const auto r = runner_.Run({"restore", folder.string(), changed.device(), "--yes"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr(std::string("(") + c.sentence + ")"));
    std::string err;
    const auto backup = ReadBackup(OnlyFolder(runner_.home), &err);
    ASSERT_TRUE(backup) << err;
    ASSERT_TRUE(backup->outcome.is_object());
    EXPECT_EQ(backup->outcome["not_sent"].back(), "Command 31: restart");
    EXPECT_EQ(backup->outcome["failed"].size(), 1u);
    // The folder's report: the controllers as before the write, each marked.
    const ReportData report = ReportFromBackup(*backup, 0);
    std::size_t written = 0, failed = 0;
    for (const ReportController& row : report.controllers) {
      written += row.write_mark == "Written";
      failed += row.write_mark != "Written" && row.write_mark != "Not sent";
    }
    EXPECT_EQ(written, c.command == 12 ? 0u : 11u);
    EXPECT_EQ(failed, c.command == 12 ? 1u : 0u);
    EXPECT_EQ(report.written, backup->outcome["accepted"].get<std::vector<std::string>>());
  }
}

// A folder the restore cannot trust is refused with its reason before the
// gateway hears anything: a link inside it, or settings the pages could not
// send back.
TEST_F(CtlUsbTest, RestoreRefusesAFolderItCannotTrust) {
  const auto folder = BackUpExample(home_.path() / "out");
  UsbGateway changed(ChangedModel());
  ASSERT_TRUE(changed.started);
  const auto run = [&] {
    return runner_.Run({"restore", folder.string(), changed.device(), "--yes"});
  };

  const auto network = folder / "startup" / "21.json";
  const std::string kept = ReadAll(network);
  Json reply = Json::parse(kept);
  reply["arg"].erase("ip_addr");
  std::ofstream(network, std::ios::binary) << reply.dump();
  auto r = run();
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_THAT(r.err, HasSubstr("cannot be restored: the network settings are static and their IP "
                               "address is missing"));

  std::filesystem::remove(network);
  std::ofstream(home_.path() / "21.json", std::ios::binary) << kept;
  std::filesystem::create_symlink(home_.path() / "21.json", network);
  r = run();
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_THAT(r.err, HasSubstr("cannot be restored: startup/21.json is a symbolic link"));
  EXPECT_TRUE(changed.server->requests().empty());
}

}  // namespace
}  // namespace nivar::ctl

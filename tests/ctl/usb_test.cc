// The companion over the USB line of a simulated gateway (a pty): the
// backup folder matches the gateway, its report reads from the folder, and
// diff and restore put a changed gateway back as the backup found it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// The example plant cut to its first `n` controllers, with or without Modbus.
std::unique_ptr<sim::GatewayModel> PlantOf(std::size_t n, bool modbus = true) {
  return ExampleModel([n, modbus](Json& s) {
    Json& list = s["controllers"];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
    if (!modbus) s.erase("modbus");
  });
}

// A plan this command set cannot write whole (another number of
// controllers, Modbus settings for a gateway without them) is refused with
// its reason before the gateway hears a write, and makes no backup; the
// plan of the gateway's own count goes through.
TEST_F(CtlUsbTest, RestoreRefusesAPlanTheGatewayCannotTakeWhole) {
  std::filesystem::path folder;
  {
    UsbGateway three(PlantOf(3));
    ASSERT_TRUE(three.started);
    const auto r = runner_.Run({"backup", three.device(), "-o", (home_.path() / "out").string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    folder = OnlyFolder(home_.path() / "out");
  }
  struct Case {
    std::size_t controllers;
    bool modbus;
    const char* refusal;  // null: written
  };
  const Case cases[] = {
      {2, true, "The gateway reports 2 controllers, the plan 3"},
      {3, true, nullptr},
      {4, true, "The gateway reports 4 controllers, the plan 3"},
      {3, false, "The gateway reports no Modbus settings and the plan carries them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.controllers) + (c.modbus ? " with Modbus" : " without"));
    UsbGateway gw(PlantOf(c.controllers, c.modbus));
    ASSERT_TRUE(gw.started);
    CtlTempFolder home;
    CtlRunner runner = runner_;
    runner.home = home.path() / "backups";
    const auto r = runner.Run({"restore", folder.string(), gw.device(), "--yes"});
    if (!c.refusal) {
      EXPECT_EQ(r.status, kExitOk) << r.err;
      EXPECT_EQ(Lines(r.out).back(), "Written.");
      EXPECT_TRUE(gw.written());
      continue;
    }
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr(c.refusal));
    EXPECT_THAT(r.err, HasSubstr(gw.device() + ": cannot be written whole: "));
    EXPECT_FALSE(gw.written());
    EXPECT_FALSE(std::filesystem::exists(runner.home));
    // diff says so too, and succeeds: it only compares.
    const auto d = runner.Run({"diff", folder.string(), gw.device()});
    EXPECT_EQ(d.status, kExitOk);
    EXPECT_THAT(d.out, HasSubstr("cannot be written whole: "));
  }
}

}  // namespace
}  // namespace nivar::ctl

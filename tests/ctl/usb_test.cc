// The companion over the USB line of a simulated gateway (a pty): the
// backup folder matches the gateway, its report reads from the folder, and
// diff and restore put a changed gateway back as the backup found it.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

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

// Binary mode and stream buffer iterators keep each byte, white space included; the empty braces
// are the end iterator. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A gateway on a pty line.
struct UsbGateway {
  // Declared before the server, which is built on it, so that it is destroyed after the server.
  std::unique_ptr<sim::GatewayModel> model;
  std::unique_ptr<sim::PtyServer> server;

  // By the time the body runs, m has been moved from, so the server is built on the member. A
  // constructor cannot return the reason for a failed start; tests check started instead.
  explicit UsbGateway(std::unique_ptr<sim::GatewayModel> m) : model(std::move(m)) {
    server = std::make_unique<sim::PtyServer>(*model);
    std::string err;
    started = server->Start(&err);
  }
  const std::string& device() const { return server->pty_path(); }
  // Whether any request wrote to the gateway (12, 14, 22, 31, 37).
  bool written() const {
    // This searches the requests the server has logged, so it also catches a write that left the
    // state as it was. A request whose command cannot be read counts as no write.
    for (const std::string& r : server->requests()) {
      const auto cmd = sim::PeekCommand(r);
      if (cmd && (*cmd == 12 || *cmd == 14 || *cmd == 22 || *cmd == 31 || *cmd == 37)) return true;
    }
    return false;
  }
  // This initialiser runs before the constructor's body, so the result stored there stands.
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
  std::filesystem::path BackupOfExample(const std::filesystem::path& root) {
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

  // The expected plant file comes from asking the model itself, not over the pty, so a fault on
  // the line would show up as a difference.
  const auto plant_file = PlantFileOf(gw.model->Handle(kCmd35), &err);
  ASSERT_TRUE(plant_file) << err;
  EXPECT_EQ(backup->plant_file, *plant_file);

  // The start-up reads of the USB way, and Modbus, which this plant has.
  std::vector<int> cmds;
  // The expected list relies on the replies being in ascending order of command. Command 30, which
  // the network way also reads, must be absent here.
  for (const auto& [cmd, text] : backup->startup) cmds.push_back(cmd);
  EXPECT_EQ(cmds, (std::vector<int>{10, 11, 13, 19, 21, 26, 36}));
  const auto list = JsonDecodeChunk(backup->startup.at(11));
  ASSERT_TRUE(list);
  // Comparing the number of records with the plant's controllers shows that the list was kept in
  // full.
  EXPECT_EQ(list->records.size(), state["controllers"].size());
  const auto modbus = ReadArg(backup->startup.at(36));
  ASSERT_TRUE(modbus);
  EXPECT_EQ((*modbus)["modbus_rtu"]["baud_rate"], state["modbus"]["modbus_rtu"]["baud_rate"]);

  // The plant password is masked in every file.
  const auto plant = ReadArg(backup->startup.at(19));
  // Masking must leave the reply readable: it still parses and still holds the plant's name.
  ASSERT_TRUE(plant);
  EXPECT_EQ((*plant)["plant_name"], state["plant"]["plant_name"]);
  // The walk takes in subfolders, so a file added to the backup later is checked for the password
  // too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) {
      EXPECT_THAT(ReadAll(e.path()), ::testing::Not(HasSubstr("nivar123"))) << e.path();
    }
  }
}

// On a terminal the backup says what it is doing, on standard error, and
// its result line stays on standard output; without one (the test above)
// standard error stays empty.
TEST_F(CtlUsbTest, ProgressOnlyOnATerminal) {
  UsbGateway gw(ExampleModel());
  ASSERT_TRUE(gw.started);
  runner_.terminal = true;
  const auto r = runner_.Run({"backup", gw.device(), "-o", (home_.path() / "out").string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{gw.device() + ": reading its settings over USB (0 of 1 done)",
                                      gw.device() + ": reading the Modbus settings (0 of 1 done)",
                                      gw.device() + ": reading the plant file (0 of 1 done)",
                                      "(1 of 1 done)"}));
  EXPECT_TRUE(r.out.starts_with(gw.device() + ": ")) << r.out;
}

// --json gives one document on standard output, and names where the gateway
// is with one member for every sub-command.
TEST_F(CtlUsbTest, JsonOutputsNameWhereTheGatewayIs) {
  UsbGateway gw(ExampleModel());
  ASSERT_TRUE(gw.started);
  const auto root = home_.path() / "out";
  const auto backup = runner_.Run({"backup", gw.device(), "-o", root.string(), "--json"});
  ASSERT_EQ(backup.status, kExitOk) << backup.err;
  const Json list = Json::parse(backup.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << backup.out;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["where"], gw.device());
  EXPECT_EQ(list[0]["ok"], true);
  EXPECT_EQ(list[0]["folder"], OnlyFolder(root).string());

  const auto folder = OnlyFolder(root).string();
  for (const char* verb : {"diff", "restore"}) {
    const auto r = runner_.Run({verb, folder, gw.device(), "--json"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const Json doc = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc["where"], gw.device());
    EXPECT_EQ(doc["ok"], true);
    ASSERT_FALSE(doc["lines"].empty());
    EXPECT_THAT(doc["lines"][0].get<std::string>(), HasSubstr("Restore the backup of"));
    EXPECT_TRUE(doc["errors"].empty());
  }
  const auto restore = runner_.Run({"restore", folder, gw.device(), "--json"});
  EXPECT_EQ(Json::parse(restore.out, nullptr, false)["written"], false);

  // A gateway that cannot be reached is a document too, with its reason.
  const auto missing = runner_.Run({"diff", folder, "/dev/nonexistent-gateway", "--json"});
  EXPECT_EQ(missing.status, kExitFailed);
  const Json failed = Json::parse(missing.out, nullptr, false);
  ASSERT_TRUE(failed.is_object()) << missing.out;
  EXPECT_EQ(failed["where"], "/dev/nonexistent-gateway");
  EXPECT_EQ(failed["ok"], false);
  EXPECT_FALSE(failed["errors"].empty());
  EXPECT_FALSE(missing.err.empty());
}

// A terminal line for list to look at, held open by another process that
// takes no lock on it (as a udev helper or a modem probe may).
struct HeldLine {
  int master = -1;
  pid_t holder = -1;
  std::string device;

  HeldLine() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    device = ::ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, device.c_str(), O_RDWR | O_NOCTTY, 0);
    char sleep[] = "sleep", seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    if (posix_spawnp(&holder, "sleep", &actions, nullptr, argv, environ) != 0) holder = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HeldLine() {
    if (holder > 0) {
      ::kill(holder, SIGTERM);
      ::waitpid(holder, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
};

// list says a port is in use only when it is: another process holding the
// line open is no proof, another program's lock is.
TEST_F(CtlUsbTest, ListCallsAPortInUseOnlyWhenItIsLocked) {
  HeldLine line;
  ASSERT_GT(line.holder, 0);
  runner_.ports = {{line.device, "Nivar gateway", "USB VID:PID=0483:5740"}};
  const auto free = runner_.Run({"list", "--wait", "0", "--json"});
  ASSERT_EQ(free.status, kExitOk) << free.err;
  const Json rows = Json::parse(free.out, nullptr, false);
  ASSERT_TRUE(rows.is_array() && rows.size() == 1u) << free.out;
  EXPECT_EQ(rows[0]["where"], line.device);
  EXPECT_EQ(rows[0]["device"], line.device);
  EXPECT_FALSE(rows[0].contains("problem")) << free.out;

  const int locker = ::open(line.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(locker, 0);
  ASSERT_EQ(::flock(locker, LOCK_EX | LOCK_NB), 0);
  const auto locked = runner_.Run({"list", "--wait", "0", "--json"});
  ::close(locker);
  const Json again = Json::parse(locked.out, nullptr, false);
  ASSERT_TRUE(again.is_array() && again.size() == 1u) << locked.out;
  EXPECT_TRUE(again[0].contains("problem")) << locked.out;
}

TEST_F(CtlUsbTest, ASilentLineEndsWithItsReasonAndNoFolder) {
  UsbGateway gw(ExampleModel());
  ASSERT_TRUE(gw.started);
  sim::Faults silent;
  silent.silent = true;
  // The fault is set before the run, so not even the first request gets an answer.
  gw.server->SetFaults(silent);
  const auto root = home_.path() / "out";
  const auto r = runner_.Run({"backup", gw.device(), "-o", root.string()});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.err, gw.device() + ": it did not answer on " + gw.device() + "\n");
  EXPECT_EQ(r.out, "");
  // Either no folder or an empty one will do. The test for existence comes first because is_empty
  // throws on a path that is not there.
  EXPECT_FALSE(std::filesystem::exists(root) && !std::filesystem::is_empty(root));
}

TEST_F(CtlUsbTest, NoGatewayOnUsbIsAFailureOfItsOwn) {
  // The runner's list of serial ports is empty, so the search for a USB gateway finds nothing,
  // whatever is plugged into the machine running the test.
  const auto r = runner_.Run({"backup", "usb"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.err, "usb: no gateway is plugged in on USB\n");
}

// The texts of a session log's entries, one a line.
std::string LogTexts(const std::filesystem::path& log) {
  std::string texts;
  for (const std::string& line : Lines(ReadAll(log))) {
    const Json entry = Json::parse(line, nullptr, false);
    if (entry.contains("text")) texts += entry["text"].get<std::string>() + "\n";
  }
  return texts;
}

// Every file under `folder` by its path inside it, with its bytes.
std::map<std::string, std::string> FolderBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), folder).string()] = ReadAll(e.path());
  return files;
}

TEST_F(CtlUsbTest, ReportOfABackupFolder) {
  const auto folder = BackupOfExample(home_.path() / "out");
  ASSERT_FALSE(folder.empty());
  // The backup holds the report and the session log, as the wizard's do.
  const Json json = Json::parse(ReadAll(folder / "report.json"), nullptr, false);
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json["plant_name"], "Café Central");
  EXPECT_EQ(json["serial_code"], "NV-GW-000123");
  EXPECT_EQ(json["time_zone"], "UTC+01:00");
  EXPECT_EQ(json["ip"], "192.168.1.50");
  EXPECT_EQ(json["modbus_present"], true);
  EXPECT_EQ(json["controllers"].size(), ExampleModel()->state()["controllers"].size());
  EXPECT_EQ(json["backup_folder"], folder.string());
  EXPECT_THAT(ReadAll(folder / "report.html"), HasSubstr("Café Central"));
  const auto log = Lines(ReadAll(folder / "session-log.jsonl"));
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(Json::parse(log.front(), nullptr, false).contains("direction"));
  EXPECT_THAT(LogTexts(folder / "session-log.jsonl"), HasSubstr("{\"cmd\":35}"));

  // Reading the folder leaves it as it is: the report goes to standard
  // output.
  const auto before = FolderBytes(folder);
  const auto r = runner_.Run({"report", folder.string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_THAT(r.out, HasSubstr("<html"));
  EXPECT_THAT(r.out, HasSubstr("Café Central"));
  EXPECT_EQ(FolderBytes(folder), before);

  const auto elsewhere = home_.path() / "customer.html";
  const auto to_file = runner_.Run({"report", folder.string(), "-o", elsewhere.string()});
  ASSERT_EQ(to_file.status, kExitOk) << to_file.err;
  EXPECT_EQ(to_file.out, elsewhere.string() + "\n");
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
  EXPECT_TRUE(std::filesystem::exists(home_.path() / "customer.json"));
  EXPECT_EQ(FolderBytes(folder), before);

  // A file that cannot be written is named, not the folder.
  const auto nodir = (home_.path() / "nodir" / "x.html").string();
  const auto unwritable = runner_.Run({"report", folder.string(), "-o", nodir});
  EXPECT_EQ(unwritable.status, kExitFailed);
  EXPECT_TRUE(unwritable.err.starts_with(nodir + ": cannot be written: ")) << unwritable.err;

  // -o into the folder itself would rewrite its record.
  const auto inside = runner_.Run({"report", folder.string(), "-o", (folder / "x.html").string()});
  EXPECT_EQ(inside.status, kExitFailed);
  EXPECT_THAT(inside.err, HasSubstr("inside the backup folder"));
  EXPECT_EQ(FolderBytes(folder), before);

  const auto not_backup = runner_.Run({"report", home_.path().string()});
  EXPECT_EQ(not_backup.status, kExitFailed);
  EXPECT_THAT(not_backup.err, HasSubstr("manifest.json"));
  EXPECT_THAT(not_backup.err, HasSubstr("not a backup folder"));
}

// A folder of a write keeps the write's record: the report made from it
// again carries the outcome its own report.json holds, byte for byte
// untouched, whatever its sent messages suggest.
TEST_F(CtlUsbTest, ReportKeepsTheOutcomeOfTheFoldersWrite) {
  const auto folder = BackupOfExample(home_.path() / "out");
  ASSERT_FALSE(folder.empty());
  // As the wizard leaves a write refused at command 22.
  Json record = Json::parse(ReadAll(folder / "report.json"));
  record["write_started"] = "2026-12-15T19:14:44Z";
  record["write_ended"] = "2026-12-15T19:15:02Z";
  record["written"] = {"Command 12 for 3 controllers"};
  record["write_outcome"] = "Stopped: the gateway refused the write (Command 22)";
  std::ofstream(folder / "report.json", std::ios::binary) << record.dump(2);
  std::ofstream(folder / "sent.jsonl", std::ios::binary)
      << "{\"cmd\": 22, \"arg\": {\"dhcp\": 1}}\n";
  const auto before = FolderBytes(folder);

  const auto out = home_.path() / "again.html";
  const auto r = runner_.Run({"report", folder.string(), "-o", out.string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(FolderBytes(folder), before);
  const Json again = Json::parse(ReadAll(home_.path() / "again.json"), nullptr, false);
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(again["write_started"], record["write_started"]);
  EXPECT_EQ(again["write_ended"], record["write_ended"]);
  EXPECT_EQ(again["written"], record["written"]);
  EXPECT_EQ(again["write_outcome"], record["write_outcome"]);
  EXPECT_THAT(ReadAll(out), HasSubstr("the gateway refused the write (Command 22)"));
}

// The gateway's settings: its state without the traffic counters that
// every read moves on.
Json Settings(Json state) {
  // The state is passed by value, so the counters are erased from a copy. All other fields stay in
  // the comparison.
  for (Json& c : state["controllers"]) {
    c.erase("packet_recv");
    c.erase("packet_sent");
  }
  return state;
}

// The example plant, then changed on three pages and one controller.
std::unique_ptr<sim::GatewayModel> ChangedModel() {
  return ExampleModel([](Json& s) {
    // Offsets are in minutes: 120 is what the preview prints as UTC+02:00.
    s["clock"]["time_zone"] = 120;
    s["network"]["gateway"] = "192.168.1.254";
    s["controllers"][1]["unit_name"] = "Renamed";
    s["modbus"]["modbus_rtu"]["baud_rate"] = 19200;
  });
}

TEST_F(CtlUsbTest, DiffPrintsWhatARestoreWouldChange) {
  const auto folder = BackupOfExample(home_.path() / "out");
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

// A backup of a gateway that reports no serial code says so, rather than
// printing empty brackets.
TEST_F(CtlUsbTest, DiffNamesAGatewayWithoutASerialCode) {
  UsbGateway gw(ExampleModel([](Json& s) { s["plant"]["plant_part_num"] = ""; }));
  ASSERT_TRUE(gw.started);
  const auto root = home_.path() / "out";
  ASSERT_EQ(runner_.Run({"backup", gw.device(), "-o", root.string()}).status, kExitOk);
  const auto r = runner_.Run({"diff", OnlyFolder(root).string(), gw.device()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Restore the backup of Café Central (no serial code) made "));
}

TEST_F(CtlUsbTest, RestoreWithoutYesWritesNothing) {
  const auto folder = BackupOfExample(home_.path() / "out");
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
  const auto folder = BackupOfExample(home_.path() / "out");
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
  EXPECT_THAT(r.out, HasSubstr("(NV-GW-000123)"));
  EXPECT_THAT(ReadAll(taken / "readback.json"), HasSubstr("\"as_written\": true"));
  // And the wizard's records of the write: the report with its outcome and
  // the session log.
  const Json report = Json::parse(ReadAll(taken / "report.json"), nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["write_outcome"], "Written; the gateway restarts");
  EXPECT_FALSE(report["write_started"].get<std::string>().empty());
  EXPECT_FALSE(report["written"].empty());
  EXPECT_THAT(ReadAll(taken / "report.html"), HasSubstr("Written; the gateway restarts"));
  EXPECT_THAT(LogTexts(taken / "session-log.jsonl"), HasSubstr("{\"cmd\": 31,"));
  // Its outcome: at the read-back all but the restart was accepted; at the
  // end, everything.
  const Json readback = Json::parse(ReadAll(taken / "readback.json"));
  EXPECT_EQ(readback["outcome"]["not_sent"], Json::array({"Command 31: restart"}));
  EXPECT_TRUE(readback["outcome"]["failed"].empty());
  EXPECT_EQ(backup->outcome["accepted"].back(), "Command 31: restart");
  EXPECT_TRUE(backup->outcome["not_sent"].empty());
}

TEST_F(CtlUsbTest, RestoreStopsAtTheGatewaysRefusal) {
  const auto folder = BackupOfExample(home_.path() / "out");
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
  // The folder's report records the stop, not a success.
  const Json report =
      Json::parse(ReadAll(OnlyFolder(runner_.home) / "report.json"), nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_THAT(report["write_outcome"].get<std::string>(),
              HasSubstr("Stopped: the gateway refused the write"));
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
  const auto folder = BackupOfExample(home_.path() / "out");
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
  const auto folder = BackupOfExample(home_.path() / "out");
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

// The apply page: the merge of the controllers page into the records, the
// exact requests of the apply sequence in order (with the reads the write
// adds: the plant file for the backup before it, the read-back before the
// restart), and where it stops.

#include "pages/page6.h"

#include "apply/controller_fields.h"
#include "apply/report_fields.h"
#include "support/apply_fixture.h"

namespace nivar::testing {
namespace {

// Indices in sim/examples/small.json's controller list.
constexpr std::size_t kCafeCounter = 1;   // Com 1, position 0
constexpr std::size_t kColdRoom = 2;      // Com 1, position 1
constexpr std::size_t kExtractorFan = 7;  // group 4, position 0, custom port 2
constexpr std::size_t kVirtualOven = 8;   // group 4, position 1, emulated, on
constexpr std::size_t kBlastChiller = 9;  // group 4, position 2, emulated, off
constexpr std::size_t kChiller = 10;      // group 4, position 3, custom address
constexpr std::size_t kControllers = 11;

class Page6Test : public ApplyFixture {
 protected:
  /// The "controllers"[0] object of each command 12 sent, by list index.
  std::vector<Json> Controllers(const std::vector<Json>& sent12) {
    std::vector<Json> out;
    for (const Json& m : sent12) out.push_back(m["arg"]["controllers"][0]);
    return out;
  }
  /// Answers the `nth` (from 1) request of command `cmd` with `reply`.
  void Spoil(int cmd, int nth, std::string reply) {
    auto seen = std::make_shared<int>(0);
    host_->SetFault([=](std::string_view r) -> std::optional<std::string> {
      if (sim::PeekCommand(r) != cmd || ++*seen != nth) return std::nullopt;
      return reply;
    });
  }

  /// The gateway accepts every write without taking it, so that each case
  /// of a table starts from the same records.
  void AcceptEveryWrite() {
    host_->SetFault([](std::string_view r) -> std::optional<std::string> {
      const int cmd = sim::PeekCommand(r).value_or(0);
      if (cmd == 12 || cmd == 14 || cmd == 22 || cmd == 31 || cmd == 37)
        return std::string(R"({"response":0})");
      return std::nullopt;
    });
  }
  /// Configure with `set` given a custom assignment of `add` and `port`:
  /// the controller object sent for list index `index`, after checking the
  /// warning (once) or its absence.
  Json ConfigureCustom(const ControllerWidgets& set, const char* add, const char* port, bool warned,
                       std::size_t index) {
    ui_->SetVar(set.customenab, "1");
    ui_->SetVar(set.add_text, add);
    ui_->SetVar(set.port_text, port);
    host_->TakeRequests();
    ClearDialogs();
    Configure();
    EXPECT_EQ(Messages(), warned ? std::vector<std::string>{"Invalid com port in custom device"}
                                 : std::vector<std::string>{});
    const auto sent = Controllers(Sent(12));
    ui_->SetVar(set.customenab, "0");
    ui_->SetVar(set.port_text, "");
    EXPECT_EQ(sent.size(), host_->snap().Jcmd11Full.get()->records.size());
    return index < sent.size() ? sent[index] : Json();
  }
};

// The plant file read for the backup, one command 12 per controller, then
// `tail`.
std::vector<int> Expected(std::vector<int> tail) {
  std::vector<int> out{35};
  out.insert(out.end(), kControllers, 12);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST_F(Page6Test, WritesEverythingInOrderAndRestarts) {
  Configure();
  const auto requests = host_->TakeRequests();
  std::vector<int> commands;
  for (const auto& r : requests) commands.push_back(sim::PeekCommand(r).value_or(-1));
  // The read-back (11, 21, 36) between the network settings and the restart.
  EXPECT_EQ(commands, Expected({37, 14, 22, 11, 21, 36, 31}));
  for (std::size_t i = 0; i < kControllers; ++i) {
    const Json arg = Json::parse(requests[1 + i])["arg"];
    EXPECT_EQ(arg["chunk_num"], kControllers);
    EXPECT_EQ(arg["chunk_index"], i + 1);  // list order, not group order
    EXPECT_EQ(arg["controllers"][0]["EraseSection"], 0);
  }
  EXPECT_EQ(requests.back(), R"({"cmd": 31, "arg": {"emulate_hard_reset": true}})");
  EXPECT_EQ(host_->closes(), std::vector<std::string>{"action: Application restart!"});
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(model_->restarts(), 1);
}

TEST_F(Page6Test, StopsWhereTheGatewayRefuses) {
  struct Case {
    int cmd, nth;
    std::string reply;
    std::vector<int> sent;
    std::vector<std::string> messages;
    bool restarted;
  };
  const std::string refused12 = R"({"cmd":12,"response":-1})";
  const Case cases[] = {
      {12, 2, refused12, {35, 12, 12}, {"Error writing device configuration"}, false},
      {37,
       1,
       R"({"cmd":37,"response":-1})",
       Expected({37}),
       {"Error writing modbus parameters"},
       false},
      {22,
       1,
       R"({"cmd":22,"response":-1})",
       Expected({37, 14, 22}),
       {"Error writing device configuration"},
       false},
      {12, 3, "", {35, 12, 12, 12}, {}, false},                     // a USB read that timed out
      {37, 1, "not json", Expected({37}), {}, false},               // unreadable
      {22, 1, R"({"cmd":22})", Expected({37, 14, 22}), {}, false},  // no "response"
      {12, 1, R"({"cmd":12,"response":-2})", Expected({37, 14, 22, 21, 36, 31}), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cmd) + " #" + std::to_string(c.nth) + " " + c.reply);
    AsFirstWrite();
    ClearDialogs();
    host_->TakeRequests();
    Spoil(c.cmd, c.nth, c.reply);
    const auto closes_before = host_->closes().size();
    Configure();
    EXPECT_EQ(SentCommands(), c.sent);
    EXPECT_EQ(Messages(), c.messages);
    for (const auto& d : Dialogs()) EXPECT_EQ(Option(d, "-title"), "");
    EXPECT_EQ(host_->closes().size() - closes_before, c.restarted ? 1u : 0u);
  }
}

// The report after a write that stopped: what the gateway accepted, then the
// step it refused or did not answer readably, then what was not sent; a
// refused step is never listed as written.
TEST_F(Page6Test, TheReportListsWhatWasAcceptedRefusedAndNotSent) {
  struct Case {
    int cmd, nth;
    std::string reply;
    std::vector<std::string> written, failed;
    const char* failure;
    std::vector<std::string> not_sent;
    const char* line;  // the page's line where no box says it; "" none
  };
  const std::string k12 = "Command 12: 11 of 11 controllers", k37 = "Command 37: Modbus settings",
                    k14 = "Command 14: clock set to the PC's time",
                    k22 = "Command 22: network settings", k31 = "Command 31: restart";
  const Case cases[] = {
      {12,
       2,
       R"({"cmd":12,"response":-1})",
       {"Command 12: controller 1 of 11"},
       {"Command 12: controller 2 of 11"},
       "refused",
       {"Command 12: controllers 3 to 11 of 11", k37, k14, k22, k31},
       ""},
      {37, 1, R"({"cmd":37,"response":-1})", {k12}, {k37}, "refused", {k14, k22, k31}, ""},
      {22, 1, R"({"cmd":22,"response":-1})", {k12, k37, k14}, {k22}, "refused", {k31}, ""},
      {37,
       1,
       "not json",
       {k12},
       {k37},
       "no readable reply",
       {k14, k22, k31},
       "Stopped: no readable reply to the Modbus settings; 11 of 11 controllers were written."},
      {12,
       3,
       "",  // a USB read that timed out
       {"Command 12: 2 of 11 controllers"},
       {"Command 12: controller 3 of 11"},
       "no readable reply",
       {"Command 12: controllers 4 to 11 of 11", k37, k14, k22, k31},
       "Stopped: no readable reply to controller 3 of 11; 2 of 11 controllers were written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cmd) + " #" + std::to_string(c.nth) + " " + c.reply);
    ClearDialogs();
    AsFirstWrite();
    Spoil(c.cmd, c.nth, c.reply);
    const ControllerStore::Ptr before = host_->snap().Jcmd11Full.get();
    Configure();
    const auto folder = host_->session().last_backup();
    ASSERT_TRUE(folder);
    const Json report = Json::parse(ReadFile(*folder / "report.json"));
    // Never read back: each controller as the gateway reported it before the
    // write (not the merged records), marked with what this write did.
    ReportData expected;
    ReportControllers(expected, *before);
    ASSERT_EQ(report["controllers"].size(), expected.controllers.size());
    std::size_t written = 0, failed = 0;
    for (std::size_t i = 0; i < expected.controllers.size(); ++i) {
      const Json& row = report["controllers"][i];
      EXPECT_EQ(row["address"], expected.controllers[i].address) << i;
      EXPECT_EQ(row["name"], expected.controllers[i].name) << i;
      written += row["write_mark"] == "Written";
      failed += row["write_mark"] == "Refused" || row["write_mark"] == "No readable reply";
    }
    EXPECT_EQ(written, c.cmd == 12 ? std::size_t(c.nth - 1) : kControllers);
    EXPECT_EQ(failed, c.cmd == 12 ? 1u : 0u);
    EXPECT_EQ(report["written"], Json(c.written));
    EXPECT_EQ(report["write_failed"], Json(c.failed));
    EXPECT_EQ(report["write_failure"], c.failure);
    EXPECT_EQ(report["not_sent"], Json(c.not_sent));
    const std::string html = ReadFile(*folder / "report.html");
    EXPECT_NE(html.find(c.failed.front()), std::string::npos);
    // The report's outcome names the step and what had been written.
    EXPECT_EQ(report["write_outcome"].get<std::string>().rfind("Stopped: ", 0), 0u);
    Call({"update"});
    const bool shown = Call({"winfo", "ismapped", p6_->stopped_line()}) == "1";
    EXPECT_EQ(shown, *c.line != 0);
    if (*c.line) {
      EXPECT_EQ(Cget(p6_->stopped_line(), "-text"), c.line);
      EXPECT_EQ(report["write_outcome"].get<std::string>().rfind(c.line, 0), 0u);
    }
  }
}

TEST_F(Page6Test, ALinkThatFailsEndsTheSequenceWhereItStood) {
  // The network way: an exchange that fails outright ends the sequence with
  // a console line. The USB way: a dead line raises the fatal error through
  // the host, which closes the wizard; the page adds nothing.
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::vector<std::string> closes;
    std::string console;
  };
  const Case cases[] = {
      {"network",
       [] { throw std::runtime_error("the gateway dropped the connection"); },
       {},
       "apply: the gateway dropped the connection"},
      {"usb", [&] { host_->CloseForError("Fatal Error 1"); }, {"error: Fatal Error 1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AsFirstWrite();
    host_->ForgetClose();
    auto seen = std::make_shared<int>(0);
    host_->SetFault([&, seen](std::string_view r) -> std::optional<std::string> {
      if (sim::PeekCommand(r) == 12 && ++*seen == 2) c.fail();
      return std::nullopt;
    });
    const auto console_before = host_->console().size();
    Configure();
    EXPECT_FALSE(p6_->writing());
    EXPECT_EQ(SentCommands(), (std::vector<int>{35, 12, 12}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(host_->closes(), c.closes);
    const auto console = host_->console();
    if (!c.console.empty()) {
      EXPECT_NE(
          std::find(console.begin() + static_cast<long>(console_before), console.end(), c.console),
          console.end());
    }
  }
}

TEST_F(Page6Test, MergesTheControllersPageIntoWhatIsSent) {
  // Names: typed ones go with the serial entry as it is; an empty name entry
  // sends what the gateway reported.
  SetEntryText(*ui_, Set(1, 0).name, "Counter");
  SetEntryText(*ui_, Set(1, 0).serial_number, "");
  SetEntryText(*ui_, Set(1, 1).name, "");
  // Custom assignments: the fan to port 2 at address 12, the chiller to
  // 192.168.1.1 at 5; the blast chiller switched on.
  ui_->SetVar(Set(4, 0).add_text, "12");
  ui_->SetVar(Set(4, 0).port_text, "2");
  ui_->SetVar(Set(4, 3).add_text, " +5 ");
  ui_->SetVar(Set(4, 3).port_text, "192.168.1.1");
  ui_->SetVar(Set(4, 2).virt, "1");
  Configure();
  const auto sent = Controllers(Sent(12));
  ASSERT_EQ(sent.size(), kControllers);
  EXPECT_TRUE(Messages().empty());

  struct Case {
    std::size_t index;
    const char* name;
    const char* serial;
    bool online;
    int device_addr;
    std::int64_t com_port;
    int ble;
  };
  const Case cases[] = {
      {kCafeCounter, "Counter", "", false, 0, 0, 0},
      {kColdRoom, "Cold room", "CR-1002", false, 0, 0, 0},
      {kExtractorFan, "Extractor fan", "EF-2007", false, 12, 12, 12},
      {kVirtualOven, "Virtual oven", "", true, 0, 0, 0},
      {kBlastChiller, "Virtual blast chiller", "", true, 0, 0, 0},
      {kChiller, "Chiller (TCP)", "CH-3001", false, 5, 3232235777, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json& o = sent[c.index];
    EXPECT_EQ(o["unit_name"], c.name);
    EXPECT_EQ(o["serial_number"], c.serial);
    EXPECT_EQ(o["online"], c.online);
    EXPECT_EQ(o["zero_packet"], true);
    EXPECT_EQ(o["device_addr"], c.device_addr);
    EXPECT_EQ(o["com_port"], c.com_port);
    EXPECT_EQ(o["BleAdd"], c.ble);
  }
  // The merge stays in the controller list.
  EXPECT_EQ(host_->snap().Jcmd11Full.get()->records[kCafeCounter]["unit_name"], "Counter");
}

TEST_F(Page6Test, PortEntriesThatNameNoPortAreWarnedAndKeepThePort) {
  // An integer goes as it stands; anything else is warned about and the
  // record keeps the port it was read with (the fan its custom port 2, sent
  // as 12 and never as 22).
  struct Case {
    std::size_t g, d, index;
    const char *add, *port;
    bool warned;
    int device_addr;
    std::int64_t com_port;
    int ble;
  };
  const Case cases[] = {
      {4, 0, kExtractorFan, "5", "255", false, 0, 0, 5},
      {4, 0, kExtractorFan, "9", "0.0.0.0", true, 9, 12, 9},
      {4, 0, kExtractorFan, "9", "kitchen", true, 9, 12, 9},
      {4, 0, kExtractorFan, "9", "12", false, 9, 22, 9},
      {4, 0, kExtractorFan, "9", "0.0.0.7", false, 9, 17, 9},
      {4, 3, kChiller, "5", "", true, 5, 3232235876, 5},
      {1, 0, kCafeCounter, "7", "x", true, 7, 11, 7},
      {1, 0, kCafeCounter, "7", "3", false, 7, 13, 7},
  };
  AcceptEveryWrite();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.add) + " / " + c.port);
    AsFirstWrite();
    host_->ForgetClose();
    p3_->foo();  // the gateway's records again
    const Json o = ConfigureCustom(Set(c.g, c.d), c.add, c.port, c.warned, c.index);
    EXPECT_EQ(o["device_addr"], c.device_addr);
    EXPECT_EQ(o["com_port"], c.com_port);
    EXPECT_EQ(o["BleAdd"], c.ble);
  }
}

// The 250-controller plant, with two controllers of the other group given
// ports as a gateway may report them: 254 (no meaning to the wizard) and 12
// (custom port 2).
class Page6Large : public Page6Test {
 protected:
  std::string StateFile() const override { return "large.json"; }
  void EditState(Json& state) override {
    state["controllers"][kOddPort]["com_port"] = 254;
    state["controllers"][kCustomCode]["com_port"] = 12;
  }
  static constexpr std::size_t kOddPort = 0;
  static constexpr std::size_t kCustomCode = 1;
};

TEST_F(Page6Large, CustomLayoutSendsTheAddressWithWhatThePortEntryNames) {
  struct Case {
    std::size_t index;
    const char* port;
    bool warned;
    int device_addr;
    std::int64_t com_port;
  };
  const Case cases[] = {
      {kOddPort, "7", false, 7, 17},       {kOddPort, "3", false, 7, 13},
      {kOddPort, "abc", true, 7, 264},     {kCustomCode, "abc", true, 7, 12},
      {kOddPort, "0.0.0.0", true, 7, 264}, {kOddPort, "255", false, 0, 0},
  };
  AcceptEveryWrite();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " / " + c.port);
    AsFirstWrite();
    host_->ForgetClose();
    p3_->show();
    p3_->foo();  // the poll's first read, which the page runs on its timer thread
    ui_->SetVar(p3_->selection_var(), Page3::option_list[Page3::kCustomSelection]);
    const std::size_t position = c.index == kOddPort ? 0 : 1;  // both in the other group
    p3_->hide();
    const Json o = ConfigureCustom(Set(4, position), "7", c.port, c.warned, c.index);
    EXPECT_EQ(o["device_addr"], c.device_addr);
    EXPECT_EQ(o["com_port"], c.com_port);
    EXPECT_EQ(o["BleAdd"], 7);
    p3_->foo();  // the gateway's records again
  }
}

TEST_F(Page6Large, SendsANameTypedIntoTheLastControllerOfALongGroup) {
  p3_->show();
  ui_->SetVar(p3_->selection_var(), "Com 1");
  ui_->Update();
  const ScrolledArea& area = p3_->area();
  const auto& com1 = p3_->statusdev(1);
  const ControllerWidgets& last = *com1.back();
  // The wheel over the entries in view, down until the last one shows.
  std::size_t over = 0;
  while (!InView(area.canvas(), last.name)) {
    while (over < com1.size() && !InView(area.canvas(), com1[over]->name)) ++over;
    ASSERT_LT(over, com1.size());
    WheelOver(com1[over]->name, true);
  }
  Type(last.name, "Walk-in freezer 2");
  p3_->hide();
  host_->SetFault([](std::string_view r) -> std::optional<std::string> {
    if (sim::PeekCommand(r) == 31) return std::string(R"({"response":0})");
    return std::nullopt;
  });
  host_->TakeRequests();
  Configure();
  const auto sent = Controllers(Sent(12));
  ASSERT_EQ(sent.size(), host_->snap().Jcmd11Full.get()->records.size());
  EXPECT_EQ(sent[last.id]["unit_name"], "Walk-in freezer 2");
  EXPECT_EQ(sent[com1.front()->id]["unit_name"], Text(com1.front()->name));
}

class Page6NoModbus : public Page6Test {
  std::string StateFile() const override { return "no-modbus.json"; }
};

TEST_F(Page6NoModbus, DoneOpensOnceTheReadBackWindowIsClosed) {
  OpenPreview();
  WriteFromPreview();
  FinishWrite(false);
  EXPECT_TRUE(Exists(ReadBack()));
  EXPECT_TRUE(Messages().empty());  // not over the read-back
  CloseReadBack();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Done!"});
}

TEST_F(Page6NoModbus, EndsWithDoneAndNoRestart) {
  const auto count = host_->snap().Jcmd11Full.get()->records.size();
  Configure();
  std::vector<int> expected{35};
  expected.insert(expected.end(), count, 12);
  expected.insert(expected.end(), {14, 22, 21});
  EXPECT_EQ(SentCommands(), expected);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Done!"});
  EXPECT_TRUE(host_->closes().empty());
  EXPECT_EQ(model_->restarts(), 0);
}

class Page6NoControllers : public Page6Test {
  void EditState(Json& state) override { state["controllers"] = Json::array(); }
};

TEST_F(Page6NoControllers, GoesStraightToTheSettings) {
  Configure();
  EXPECT_EQ(SentCommands(), (std::vector<int>{35, 37, 14, 22, 21, 36, 31}));
}

TEST(MergeRecord, WritesWhatTheGatewayCanHold) {
  struct Case {
    std::int64_t read_port;
    WidgetValues v;
    MergeOutcome outcome;
    bool emulated;
    std::int64_t device_addr, com_port;
  };
  auto custom = [](const char* add, const char* port) {
    WidgetValues v;
    v.customenab = 1;
    v.address = add;
    v.port = port;
    return v;
  };
  WidgetValues on;
  on.virt = kVirtOn;
  WidgetValues off;
  off.virt = kVirtOff;
  const Case cases[] = {
      {1, on, MergeOutcome::kMerged, true, 0, 255},
      {1, off, MergeOutcome::kMerged, false, 0, 255},
      {12, WidgetValues{}, MergeOutcome::kMerged, false, 0, 255},
      {12, custom("12", "2"), MergeOutcome::kMerged, false, 12, 2},
      {1, custom("5", "192.168.1.1"), MergeOutcome::kMerged, false, 5, 3232235777},
      {1, custom("x", "3232235777"), MergeOutcome::kMerged, false, 0, 3232235777},
      {1, custom("5", "255"), MergeOutcome::kMerged, false, 5, 255},
      {1, custom(" -3 ", "0"), MergeOutcome::kMerged, false, -3, 0},
      {13, custom("5", "4"), MergeOutcome::kMerged, false, 5, 4},
      {2, custom("5", "-1"), MergeOutcome::kMerged, false, 5, -1},
      {1, custom("5", "0.0.0.7"), MergeOutcome::kMerged, false, 5, 7},
      {12, custom("5", "0.0.0.0"), MergeOutcome::kInvalidPort, false, 5, 2},
      {254, custom("7", "abc"), MergeOutcome::kInvalidPort, false, 7, 254},
      {4, custom("5", "+-1"), MergeOutcome::kInvalidPort, false, 5, 4},
      {3232235777, custom("5", "x"), MergeOutcome::kInvalidPort, false, 5, 3232235777},
      {1, custom("5", "4294967296"), MergeOutcome::kInvalidPort, false, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read_port) + " " + c.v.address + "/" + c.v.port);
    Json record = {{"unit_name", "A"},
                   {"serial_number", "S"},
                   {"emulated", !c.emulated},
                   {"device_addr", 7},
                   {"com_port", c.read_port}};
    EXPECT_EQ(MergeRecord(record, c.v), c.outcome);
    EXPECT_EQ(record["emulated"], c.emulated);
    EXPECT_EQ(record["device_addr"], c.device_addr);
    EXPECT_EQ(record["com_port"], c.com_port);
    EXPECT_EQ(record["unit_name"], "A");  // no name typed
  }
}

}  // namespace
}  // namespace nivar::testing

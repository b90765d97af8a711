// The controllers page: selector, layouts, refresh and fill rules, status,
// auto-addressing, the controller poll and its fatal count, and the profile
// Load button with its upload.

#include "pages/page3.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "apply/controller_fields.h"
#include "profile/chunked_transfer.h"
#include "profile/profile_table.h"
#include "protocol/fatal.h"
#include "support/controllers_fixture.h"
#include "support/examples.h"

namespace nivar::testing {
namespace {

// Indices in sim/examples/small.json's controller list and where they land:
// group 0: [0]; group 1: [1 on line, 2 conflict, 3 off line, 4 off line,
// no name]; group 2: [5 Boiler, 6 Dishwasher]; group 4: [7 Extractor fan
// (custom port 2), 8 Virtual oven (on), 9 Virtual blast chiller (off),
// 10 Chiller (custom 192.168.1.100)].
constexpr std::size_t kCafeCounter = 1;
constexpr std::size_t kColdRoom = 2;

class Page3Test : public ControllersFixture {
 protected:
  /// Presses Autoaddress and waits until its command has had its answer
  /// (it is sent off the UI thread).
  void Autoaddress() {
    Invoke(page().autoaddress_button());
    ASSERT_TRUE(PumpUntil([&] { return !page().autoaddress_busy(); }));
  }
  void SetUp() override {
    ControllersFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    page_ = std::make_unique<Page3>(*host_);
  }
  void DestroyPages() override { page_.reset(); }

  Page3& page() { return *page_; }
  const ControllerWidgets& Set(std::size_t g, std::size_t d) { return *page().statusdev(g)[d]; }
  void Select(const std::string& text) { ui_->SetVar(page().selection_var(), text); }
  int MenuEntries() {
    const std::string last = Call({page().selector() + ".menu", "index", "end"});
    return last == "none" ? 0 : std::stoi(last) + 1;
  }
  /// One poll tick on the UI thread, as `show` runs it.
  void Poll() { page().foo(); }

  std::unique_ptr<Page3> page_;
};

TEST_F(Page3Test, ShowsInternalWithTheSixSelectorTexts) {
  EXPECT_EQ(page().show(), 3);
  EXPECT_TRUE(Gridded(page().path()));
  EXPECT_EQ(Var(page().selection_var()), "Internal");
  EXPECT_EQ(MenuEntries(), 6);
  EXPECT_EQ(Call({page().selector() + ".menu", "entrycget", "4", "-label"}), "Vitual Devices");
  EXPECT_FALSE(page().stop_threads());
  page().hide();
  EXPECT_FALSE(Gridded(page().path()));
  EXPECT_TRUE(page().stop_threads());
}

class Page3NoCom2 : public Page3Test {
  std::string StateFile() const override { return "no-timezone.json"; }
};

TEST_F(Page3NoCom2, OffersOnlyInternalAndCom1) {
  page().show();
  EXPECT_EQ(MenuEntries(), 2);
  EXPECT_EQ(Call({page().selector() + ".menu", "entrycget", "1", "-label"}), "Com 1");
  // Clean restores the six texts for the next gateway.
  page().hide();
  page().Clean();
  EXPECT_EQ(MenuEntries(), 6);
  EXPECT_TRUE(page().statusdev(0).empty());
}

TEST_F(Page3Test, LaysOutEachSelection) {
  page().show();
  // Internal: address and status only, no Autoaddress. The controllers'
  // rows are laid out in the page's scrolled area, counted from its top.
  const auto& io = Set(0, 0);
  EXPECT_EQ(Call({"winfo", "parent", io.labadd}), page().area().rows());
  EXPECT_EQ(Cget(io.labadd, "-text"), "Addr. 1");
  EXPECT_EQ(Row(io.labadd), 0);
  EXPECT_EQ(Row(io.label), 0);
  EXPECT_EQ(Column(io.label), 1);
  EXPECT_FALSE(Gridded(io.name));
  EXPECT_FALSE(Gridded(page().autoaddress_button()));

  // Com 1: four compact blocks of four rows with name and serial code.
  Select("Com 1");
  EXPECT_TRUE(Gridded(page().autoaddress_button()));
  EXPECT_EQ(Row(page().autoaddress_button()), 2);
  EXPECT_FALSE(Gridded(io.labadd));
  for (std::size_t d = 0; d < 4; ++d) {
    const auto& s = Set(1, d);
    const int r = 4 * static_cast<int>(d);
    EXPECT_EQ(Cget(s.labadd, "-text"), "Addr. " + std::to_string(d + 1));
    EXPECT_EQ(Row(s.labadd), r);
    EXPECT_EQ(Row(s.label), r);
    EXPECT_EQ(Row(s.name), 1 + r);
    EXPECT_EQ(Row(s.serial_number), 2 + r);
    EXPECT_FALSE(Gridded(s.Add));
    EXPECT_FALSE(Gridded(s.MyButton));
  }

  // Virtual devices: group 4 compact; emulated controllers get "Enable" on
  // "virt" instead of the status label, ticked when on line at first sight.
  Select("Vitual Devices");
  EXPECT_FALSE(Gridded(page().autoaddress_button()));
  EXPECT_TRUE(Gridded(Set(4, 0).label));
  for (std::size_t d : {1u, 2u}) {
    const auto& s = Set(4, d);
    EXPECT_FALSE(Gridded(s.label));
    const std::string check = s.prefix + "_virtcheck";
    EXPECT_TRUE(Gridded(check));
    EXPECT_EQ(Cget(check, "-variable"), s.virt);
    EXPECT_EQ(Row(check), 4 * static_cast<int>(d));
  }
  EXPECT_EQ(Var(Set(4, 1).virt), "1");
  EXPECT_EQ(Var(Set(4, 2).virt), "0");
  EXPECT_EQ(Var(Set(4, 0).virt), "2");

  // Custom: ten rows a block; an enabled emulated controller gets only its
  // caption, the others address, port, Load and profile.
  Select("Custom");
  const auto& fan = Set(4, 0);
  EXPECT_EQ(Row(fan.labadd), 0);
  EXPECT_EQ(Row(fan.prefix + "_customcheck"), 0);
  EXPECT_EQ(Row(fan.name), 1);
  EXPECT_EQ(Row(fan.Add), 2);
  EXPECT_EQ(Row(fan.com_port), 3);
  EXPECT_EQ(Cget(fan.Add, "-textvariable"), fan.add_text);
  EXPECT_EQ(Cget(fan.com_port, "-textvariable"), fan.port_text);
  EXPECT_EQ(Text(fan.com_port), "2");
  EXPECT_EQ(Row(fan.MyButton), 4);
  EXPECT_EQ(Column(fan.MyButton), 0);
  EXPECT_EQ(Row(fan.LabProfile), 4);
  EXPECT_EQ(Column(fan.LabProfile), 1);
  const auto& oven = Set(4, 1);
  EXPECT_EQ(Row(oven.labadd), 10);
  EXPECT_EQ(Cget(oven.prefix + "_virtualcap", "-text"), "Virtual device selected");
  EXPECT_EQ(Row(oven.prefix + "_virtualcap"), 10);
  EXPECT_FALSE(Gridded(oven.name));
  const auto& chiller = Set(4, 2);
  EXPECT_EQ(Row(chiller.MyButton), 24);
  EXPECT_EQ(Cget(chiller.prefix + "_portcap", "-text"), "Comunication port");
  EXPECT_EQ(Cget(chiller.prefix + "_addcap", "-text"), "Modbus Address");

  // Back to Internal: nothing of the other layouts stays on the grid.
  Select("Internal");
  EXPECT_FALSE(Gridded(fan.MyButton));
  EXPECT_FALSE(Gridded(oven.prefix + "_virtualcap"));
  EXPECT_TRUE(Gridded(io.label));
}

TEST_F(Page3Test, FillsEmptyEntriesOnlyAndTheAddressFollowsThePort) {
  page().show();
  const auto& cafe = Set(1, 0);
  const auto& cold = Set(1, 1);
  EXPECT_EQ(Text(cafe.name), "Café counter");
  EXPECT_EQ(Text(cafe.serial_number), "CC-1001");
  EXPECT_EQ(Text(Set(1, 3).name), "");  // the gateway has no name for it

  // Custom fields come only with a profile: port codes 10-13 as the port,
  // a packed address in dotted form, anything else as 0 and not enabled.
  struct Case {
    std::size_t g, d;
    const char *add, *port, *enabled, *profile;
  };
  const Case cases[] = {
      {2, 0, "1", "0", "0", "boiler.xlsx"},               // Boiler, port 2, no custom
      {2, 1, "", "", "0", ""},                            // Dishwasher, no profile
      {4, 0, "9", "2", "1", "fan.xlsx"},                  // custom port 2 (code 12)
      {4, 3, "5", "192.168.1.100", "1", "chiller.xlsx"},  // custom address
  };
  for (const Case& c : cases) {
    const auto& s = Set(c.g, c.d);
    SCOPED_TRACE(Text(s.name));
    EXPECT_EQ(Var(s.add_text), c.add);
    EXPECT_EQ(Var(s.port_text), c.port);
    EXPECT_EQ(Var(s.customenab), c.enabled);
    EXPECT_EQ(Var(s.Profile), c.profile);
  }

  // What the installer typed stays; what was emptied comes back.
  Type(cafe.name, "Counter by the door");
  Type(cold.name, "");
  Type(cold.serial_number, "");
  const auto& fan = Set(4, 0);
  ui_->SetVar(fan.add_text, "77");
  Poll();
  EXPECT_EQ(Text(cafe.name), "Counter by the door");
  EXPECT_EQ(Text(cold.name), "Cold room");
  EXPECT_EQ(Text(cold.serial_number), "CR-1002");
  EXPECT_EQ(Var(fan.add_text), "77");  // the port entry holds text
  ui_->SetVar(fan.port_text, "");
  Poll();
  EXPECT_EQ(Var(fan.port_text), "2");
  EXPECT_EQ(Var(fan.add_text), "9");  // refilled with the port
}

TEST_F(Page3Test, ShowsStatusColourAndDetails) {
  page().show();
  Select("Com 1");
  struct Case {
    std::size_t d;
    const char *status, *colour;
  };
  for (const Case& c : {Case{0, "On Line", "GREEN"}, Case{1, "Address conflict?", "RED"},
                        Case{2, "Off Line", "RED"}, Case{3, "Off Line", "RED"}}) {
    EXPECT_EQ(Var(Set(1, c.d).status), c.status);
    EXPECT_EQ(Cget(Set(1, c.d).label, "-foreground"), c.colour);
    EXPECT_EQ(Cget(Set(1, c.d).label, "-textvariable"), Set(1, c.d).status);
  }
  EXPECT_EQ(Var(Set(1, 1).info), "ID: 18 - Build: 2.04 - Rx/Tx: 40/97");

  ASSERT_TRUE(model_->SetControllerStatus(kColdRoom, true, 0));
  Poll();
  EXPECT_EQ(Var(Set(1, 1).status), "On Line");
  EXPECT_EQ(Cget(Set(1, 1).label, "-foreground"), "GREEN");
}

Json Record(bool online, int status_code = 0) {
  return Json{{"online", online}, {"status_code", status_code}, {"com_port", 1}};
}

TEST(FirstFree, FollowsTheFirstControllerAndTheFirstOffLineAfterIt) {
  struct Case {
    std::vector<Json> com1;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{Record(false), Record(false)}, 0},                                  // first not on line
      {{Record(true), Record(false, 1), Record(false), Record(false)}, 2},  // conflict skipped
      {{Record(true), Record(true), Record(true)}, kNoFreeSlot},
      {{Record(true), Record(false, 1)}, kNoFreeSlot},  // a conflict is no free slot
      {{Record(true), Record(true), Record(false), Record(false)}, 2},
  };
  for (const Case& c : cases) {
    ControllerList list;
    for (const Json& r : c.com1) {
      list.groups[1].push_back(list.records.size());
      list.records.push_back(r);
    }
    EXPECT_EQ(FirstFree(list)[1], c.expected);
    EXPECT_EQ(FirstFree(list)[0], 0);
  }
}

TEST_F(Page3Test, AutoaddressGivesTheFirstControllerTheFirstFreeSlot) {
  page().show();
  Select("Com 1");
  EXPECT_EQ(page().firstfree()[1], 2);

  // A refusal or an unreadable reply is reported. (First: the gateway keeps
  // its addresses, so the poll that runs while the command is on the line
  // leaves the free slot where it is.)
  for (const char* reply : {R"({"cmd":12,"response":-1})", "garbage", ""}) {
    ClearDialogs();
    host_->SetFault([reply](std::string_view r) -> std::optional<std::string> {
      if (sim::PeekCommand(r) == 12) return std::string(reply);
      return std::nullopt;
    });
    Autoaddress();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error writing command!"}) << reply;
  }

  host_->SetFault(nullptr);
  ClearDialogs();
  host_->TakeRequests();
  Autoaddress();
  const auto sent = Sent(12);
  ASSERT_EQ(sent.size(), 1u);
  const Json& arg = sent[0]["arg"];
  EXPECT_EQ(arg["chunk_num"], 11);
  EXPECT_EQ(arg["chunk_index"], kCafeCounter + 1);
  EXPECT_EQ(arg["controllers"][0]["BleAdd"], 3);
  EXPECT_EQ(arg["controllers"][0]["EraseSection"], 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Page3Test, AutoaddressIsRefusedWithoutAFreeSlot) {
  page().show();
  // Com 2: every controller on line.
  Select("Com 2");
  host_->TakeRequests();
  Autoaddress();
  // Com 1 with its first controller off line.
  ASSERT_TRUE(model_->SetControllerStatus(kCafeCounter, false, 0));
  Poll();
  Select("Com 1");
  Autoaddress();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"Autoaddress not allowed!", "Autoaddress not allowed!"}));
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "");
  EXPECT_TRUE(Sent(12).empty());
}

// Outcomes of successive polls: failures raise the count, successes lower
// it; the close comes when it passes three.
struct NetFailureCase {
  const char* outcomes;  // f: read fails, g: reply not decodable, s: success, e: empty reply
  std::size_t fatal_at;  // 1-based poll that closes, 0 for none
};
void PrintTo(const NetFailureCase& c, std::ostream* os) { *os << c.outcomes; }

class Page3NetFailures : public Page3Test, public ::testing::WithParamInterface<NetFailureCase> {};

TEST_P(Page3NetFailures, FourthNetFailureEndsWithFatalError3) {
  const NetFailureCase& c = GetParam();
  std::size_t poll = 0;
  for (char o : std::string_view(c.outcomes)) {
    ++poll;
    host_->SetFault([o](std::string_view) -> std::optional<std::string> {
      if (o == 'f') throw std::runtime_error("connection refused");
      if (o == 'g') return std::string(R"({"cmd":11,"arg":{"controllers":[]}})");
      if (o == 'e') return std::string();
      return std::nullopt;
    });
    if (poll == c.fatal_at) {
      EXPECT_THROW(Poll(), tk::Closing);
      EXPECT_EQ(host_->closes(), std::vector<std::string>{"error: Fatal Error 3"});
    } else {
      Poll();
      EXPECT_TRUE(host_->closes().empty()) << "poll " << poll;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Page3NetFailures,
                         ::testing::Values(NetFailureCase{"ffff", 4}, NetFailureCase{"fffsf", 0},
                                           NetFailureCase{"fffsff", 6}, NetFailureCase{"gggg", 4},
                                           NetFailureCase{"fffe", 0},
                                           NetFailureCase{"sfsfsfff", 0}));

TEST_F(Page3Test, PollsOffTheUiThreadAndKeepsItsWidgetSets) {
  page().show();
  Select("Com 1");
  const std::string cold_label = Set(1, 1).label;
  ASSERT_TRUE(model_->SetControllerStatus(kColdRoom, true, 0));
  ASSERT_TRUE(PumpUntil([&] { return Var(Set(1, 1).status) == "On Line"; }));
  EXPECT_GT(host_->timer_thread_polls(), 0);
  // Later polls set texts; the widget set of a position is made once.
  ASSERT_TRUE(PumpUntil([&] { return host_->timer_thread_polls() > 3; }));
  EXPECT_EQ(page().statusdev(1).size(), 4u);
  EXPECT_EQ(Set(1, 1).label, cold_label);
  EXPECT_EQ(page().cnterr(), 0);

  page().hide();
  EXPECT_TRUE(PumpUntil([&] { return !page().PollPending(); }));
}

// Groups of 2, 3, 0, 0 and 1 controllers: the controller of group 4 is
// position 6, and its Load button sends 6.
class Page3Positions : public Page3Test {
  void EditState(Json& state) override {
    Json controllers = Json::array();
    const int ports[] = {0, 0, 1, 1, 1, 4};
    int addr = 1;
    for (int port : ports) {
      controllers.push_back(Json{{"unit_name", "C" + std::to_string(addr)},
                                 {"serial_number", ""},
                                 {"online", true},
                                 {"emulated", false},
                                 {"status_code", 0},
                                 {"device_id", std::to_string(addr)},
                                 {"build", "1"},
                                 {"packet_recv", 0},
                                 {"packet_sent", 0},
                                 {"device_addr", addr},
                                 {"com_port", port}});
      ++addr;
    }
    state["controllers"] = controllers;
  }
};

TEST_F(Page3Positions, NumbersPositionsOverAllGroups) {
  page().show();
  EXPECT_EQ(Set(0, 1).position, 2);
  EXPECT_EQ(Set(1, 2).position, 5);
  EXPECT_EQ(Set(4, 0).position, 6);
  EXPECT_EQ(Set(4, 0).id, 5u);
  EXPECT_EQ(Cget(Set(4, 0).labadd, "-text"), "Addr. 1");
}

// --- The profile load ------------------------------------------------------

const std::string kWorkbook = WorkbookPath("boiler.xlsx");

CompiledTable Table(std::size_t size) {
  CompiledTable t;
  for (std::size_t i = 0; i < size; ++i) t.table.push_back(static_cast<std::uint8_t>(i * 7));
  t.path = "C:\\profiles\\test.xlsx";
  return t;
}

TEST_F(Page3Test, LoadUploadsProfileThenLanguageByteForByte) {
  LoadMyProfile compiler;
  Bytes profile, language;
  std::string message;
  ASSERT_TRUE(compiler.Compile(kWorkbook, &profile, &message)) << message;
  ASSERT_TRUE(compiler.CompileLanguage(&language, &message)) << message;

  page().show();
  Select("Custom");
  const auto& boiler = Set(4, 0);  // the Extractor fan gets the boiler's profile
  ASSERT_EQ(boiler.position, 8);
  host_->TakeRequests();
  ClearDialogs();

  // The chunks go off the UI thread, and the progress display says where
  // the upload is while each one goes (its word is posted before the chunk,
  // so the UI thread shows it before it reads the labels here).
  std::vector<std::string> progress;
  host_->SetFault([&](std::string_view r) -> std::optional<std::string> {
    if (sim::PeekCommand(r) != 38) return std::nullopt;
    EXPECT_FALSE(ui_->IsUiThread());
    EXPECT_TRUE(ui_->PostAndWait([&] {
      progress.push_back(Cget(page().progress_table(), "-text") + " | " +
                         Cget(page().progress_chunk(), "-text"));
      EXPECT_EQ(Var(boiler.Profile), "WAIT!!!!");
      EXPECT_TRUE(page().stop_threads());
    }));
    return std::nullopt;
  });
  Answer(kWorkbook);
  Invoke(boiler.MyButton);
  EXPECT_TRUE(page().loading());
  ASSERT_TRUE(PumpUntil([&] { return !page().loading(); }));

  const auto uploads = model_->uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].dest, "Profile");
  EXPECT_EQ(uploads[0].data, profile);
  EXPECT_EQ(uploads[1].dest, "Language");
  EXPECT_EQ(uploads[1].data, language);
  for (const auto& u : uploads) {
    EXPECT_EQ(u.name, "boiler.xlsx");
    EXPECT_EQ(u.device_addr, 8);
  }

  const std::size_t profile_chunks = ChunkCount(profile.size());
  const std::size_t language_chunks = ChunkCount(language.size());
  ASSERT_EQ(progress.size(), profile_chunks + language_chunks);
  EXPECT_EQ(progress[0], "Uploading Profile table | chunk 1 of " + std::to_string(profile_chunks) +
                             ", 0 of " + std::to_string(profile.size()) + " bytes sent");
  EXPECT_EQ(progress.back(), "Uploading Language table | chunk " + std::to_string(language_chunks) +
                                 " of " + std::to_string(language_chunks) + ", " +
                                 std::to_string((language_chunks - 1) * kMaxSection) + " of " +
                                 std::to_string(language.size()) + " bytes sent");
  EXPECT_FALSE(Exists(page().progress()));

  // The dialog, then "Done!"; the poll resumed at once and shows the name.
  const auto dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0][0], "tk_getOpenFile");
  EXPECT_EQ(Option(dialogs[0], "-title"), "Select file");
  EXPECT_EQ(Option(dialogs[0], "-initialdir"), std::filesystem::current_path().string());
  EXPECT_EQ(*ui_->SplitList(Option(dialogs[0], "-filetypes")),
            (Words{"{xlsx config files} *.xlsx", "{OpenDocument config files} *.ods"}));
  EXPECT_EQ(Option(dialogs[1], "-message"), "Done!");
  EXPECT_EQ(Option(dialogs[1], "-title"), "");
  EXPECT_FALSE(page().stop_threads());
  EXPECT_TRUE(page().PollPending());
  // The poll's read runs on its timer thread; its refresh follows the reply.
  PumpUntil([&] { return Var(boiler.Profile) == "boiler.xlsx"; });
  EXPECT_EQ(Var(boiler.Profile), "boiler.xlsx");
}

TEST_F(Page3Test, RefusedChunkStopsTheUpload) {
  page().show();
  struct Case {
    const char* reply;  // to chunk 2
    const char* message;
  };
  for (const Case& c : {Case{R"({"cmd":38,"response":-1})", "Message error from device"},
                        Case{"", "Device timeout"}, Case{"not json", "Device timeout"}}) {
    SCOPED_TRACE(c.message);
    ClearDialogs();
    host_->TakeRequests();
    host_->SetFault([&](std::string_view r) -> std::optional<std::string> {
      if (sim::PeekCommand(r) == 38 && Json::parse(r)["arg"]["chunk_index"] == 2)
        return std::string(c.reply);
      return std::nullopt;
    });
    std::optional<bool> accepted;
    ASSERT_TRUE(page().LoadProfileSep(4, Table(1300), kDestProfile,
                                      [&](bool ok, std::exception_ptr failure) {
                                        EXPECT_FALSE(failure);
                                        accepted = ok;
                                      }));
    ASSERT_TRUE(PumpUntil([&] { return accepted.has_value(); }));
    EXPECT_FALSE(*accepted);
    const auto sent = Sent(38);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["arg"]["chunk_num"], 3);
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(Option(dialogs[0], "-message"), c.message);
    EXPECT_EQ(Option(dialogs[0], "-title"), "Error");
  }
}

TEST_F(Page3Test, ProfileRefusalSendsNoLanguageAndResumesThePoll) {
  page().show();
  Select("Custom");
  host_->SetFault([](std::string_view r) -> std::optional<std::string> {
    if (sim::PeekCommand(r) == 38) return std::string(R"({"cmd":38,"response":-1})");
    return std::nullopt;
  });
  host_->TakeRequests();
  Answer(kWorkbook);
  Invoke(Set(4, 0).MyButton);
  ASSERT_TRUE(PumpUntil([&] { return !page().loading(); }));
  const auto sent = Sent(38);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["arg"]["Dest"], "Profile");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Message error from device"});
  EXPECT_FALSE(Exists(page().progress()));
  EXPECT_FALSE(page().stop_threads());
  EXPECT_TRUE(page().PollPending());
  EXPECT_TRUE(IsEnabled(*ui_, Set(4, 0).MyButton));
  EXPECT_TRUE(host_->next_enabled);
}

TEST_F(Page3Test, CancelledDialogSendsNothingAndLeavesWait) {
  page().show();
  Select("Custom");
  host_->TakeRequests();
  Answer("");
  Invoke(Set(4, 2).MyButton);  // the blast chiller: its record names no profile
  // Nothing to send: the load has ended before the press returns.
  EXPECT_FALSE(page().loading());
  EXPECT_TRUE(Sent(38).empty());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Var(Set(4, 2).Profile), "WAIT!!!!");
  EXPECT_TRUE(page().PollPending());
  EXPECT_TRUE(IsEnabled(*ui_, Set(4, 2).MyButton));
}

TEST_F(Page3Test, LinkFailureDuringUploadEndsAsTheLinkSays) {
  page().show();
  // The link's fatal error on the upload's thread: its hook closes the
  // application (which throws Closing), or, when a close is already under
  // way, FatalError follows. Either reaches the UI thread, where the upload
  // ends without a word of its own and the poll stays stopped.
  for (bool hook_returns : {false, true}) {
    SCOPED_TRACE(hook_returns);
    page_.reset();
    host_ = std::make_unique<SimHost>(*ui_, *model_);
    host_->ReadSnapshot();
    page_ = std::make_unique<Page3>(*host_);
    page().show();
    ClearDialogs();
    host_->SetFault([&](std::string_view r) -> std::optional<std::string> {
      if (sim::PeekCommand(r) != 38) return std::nullopt;
      if (!hook_returns) host_->CloseForError("Fatal Error 1");
      try {
        host_->CloseForError("Fatal Error 1");
      } catch (const tk::Closing&) {
      }
      throw FatalError("Fatal Error 1");
    });
    Answer(kWorkbook);
    host_->TakeRequests();
    page().LoadProfile(6, Set(2, 0).Profile);
    ASSERT_TRUE(PumpUntil([&] { return !page().loading(); }));
    EXPECT_EQ(host_->closes().front(), "error: Fatal Error 1");
    EXPECT_EQ(Sent(38).size(), 1u);
    for (const auto& m : Messages()) EXPECT_NE(m, "Device timeout");
    EXPECT_FALSE(Exists(page().progress()));
    EXPECT_TRUE(page().stop_threads());
  }
}

}  // namespace
}  // namespace nivar::testing

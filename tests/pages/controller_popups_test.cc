// The controllers page's pop-ups: the tooltip's timing and placement, the
// memory-erase pop-up (one at a time, its confirmation, its command 12),
// and gateway texts that must stay text.

#include "pages/controller_popups.h"

#include <unistd.h>

#include "pages/page3.h"
#include "support/controllers_fixture.h"

namespace nivar::testing {
namespace {

class PopupTest : public ControllersFixture {
 protected:
  void SetUp() override {
    ControllersFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Every `after` call is recorded and then carried out as usual, so a test
    // sees which timer the tooltip arms without waiting for it.
    ui_->EvalLiteral(R"tcl(
      rename ::after ::test::real_after
      set ::test::afters {}
      proc ::after {args} {
        lappend ::test::afters $args
        uplevel 1 [linsert $args 0 ::test::real_after]
      }
    )tcl");
    page_ = std::make_unique<Page3>(*host_);
    page_->show();
    page_->hide();  // no poll: each test refreshes when it wants to
    page_->show();
    page_->StopThreads();
    ui_->Update();
  }
  void DestroyPages() override { page_.reset(); }

  Page3& page() { return *page_; }
  const ControllerWidgets& Set(std::size_t g, std::size_t d) { return *page().statusdev(g)[d]; }
  void Select(const std::string& text) {
    ui_->SetVar(page().selection_var(), text);
    ui_->Update();
  }
  std::vector<Words> Afters() {
    std::vector<Words> out;
    const auto afters = ui_->SplitList(Call({"set", "::test::afters"}));
    for (const auto& a : *afters) out.push_back(*ui_->SplitList(a));
    return out;
  }
  void Event(const std::string& widget, const std::string& event) {
    Call({"event", "generate", widget, event});
  }
  bool Open(const CreateEraserWin& win) { return Exists(win.window()); }

  std::unique_ptr<Page3> page_;
};

TEST_F(PopupTest, TooltipOpensAfterItsDelayAndFollowsTheInfoText) {
  const auto& io = Set(0, 0);
  const CreateToolTip& tip = *io.ttp;

  // Resting: a 500 ms timer that opens the tooltip; leaving before it fires
  // cancels it, and no window ever opens.
  Event(io.label, "<Enter>");
  ASSERT_FALSE(Afters().empty());
  const Words armed = Afters().back();
  ASSERT_EQ(armed.size(), 2u);
  EXPECT_EQ(armed[0], "500");
  const std::string id = tip.pending();
  EXPECT_FALSE(id.empty());
  EXPECT_FALSE(Exists(tip.window()));
  Event(io.label, "<Leave>");
  EXPECT_EQ(Afters().back(), (Words{"cancel", id}));
  EXPECT_TRUE(tip.pending().empty());
  EXPECT_EQ(Call({"after", "info"}).find(id), std::string::npos);
  EXPECT_FALSE(Exists(tip.window()));

  // Resting until the timer fires: the window opens 10 right of and 20 below
  // the label's corner, borderless, showing "info" itself.
  Event(io.label, "<Enter>");
  ASSERT_TRUE(PumpUntil([&] { return Exists(tip.window()); }));
  ui_->Update();
  const int x = std::stoi(Call({"winfo", "rootx", io.label}));
  const int y = std::stoi(Call({"winfo", "rooty", io.label}));
  EXPECT_EQ(Call({"wm", "geometry", tip.window()})
                .substr(Call({"wm", "geometry", tip.window()}).find('+')),
            "+" + std::to_string(x + 10) + "+" + std::to_string(y + 20));
  EXPECT_EQ(Call({"wm", "overrideredirect", tip.window()}), "1");
  const std::string text = tip.window() + ".text";
  EXPECT_EQ(Cget(text, "-textvariable"), io.info);
  EXPECT_EQ(Cget(text, "-wraplength"), "180");
  EXPECT_EQ(Cget(text, "-justify"), "left");
  EXPECT_EQ(Cget(text, "-background"), "#ffffff");
  EXPECT_EQ(Cget(text, "-relief"), "solid");
  // 28 characters, or more where 28 are narrower than the wrap length.
  EXPECT_GE(std::stoi(Cget(text, "-width")), 28);
  EXPECT_EQ(Var(io.info).rfind("ID: 1 - Build: 1.10 - Rx/Tx: ", 0), 0u);

  // A button press closes it.
  Event(io.label, "<ButtonPress-1>");
  EXPECT_FALSE(Exists(tip.window()));
}

TEST_F(PopupTest, OneErasePopupAtATime) {
  Select("Com 1");
  const auto& first = Set(1, 0);
  const auto& second = Set(1, 1);
  Event(first.labadd, "<Button-1>");
  ASSERT_TRUE(Open(*first.winres));
  EXPECT_EQ(Var("mutex"), "1");
  EXPECT_EQ(Call({"wm", "overrideredirect", first.winres->window()}), "1");
  EXPECT_EQ(Var(first.winres->choise()), "0");
  EXPECT_EQ(Cget(first.winres->section_button(11), "-text"), "Device configuration");
  EXPECT_EQ(Cget(first.winres->section_button(13), "-text"), "Device data recording");

  // Another controller's pop-up does not open, on this page or after
  // switching the selection.
  Event(second.labadd, "<Button-1>");
  EXPECT_FALSE(Open(*second.winres));
  Select("Internal");
  Event(Set(0, 0).labadd, "<Button-1>");
  EXPECT_FALSE(Open(*Set(0, 0).winres));
  EXPECT_TRUE(Open(*first.winres));

  // "Erase" with nothing chosen does nothing; "Close" frees the flag.
  Invoke(first.winres->erase_button());
  EXPECT_TRUE(Open(*first.winres));
  EXPECT_TRUE(Dialogs().empty());
  Invoke(first.winres->close_button());
  EXPECT_FALSE(Open(*first.winres));
  EXPECT_EQ(Var("mutex"), "0");
  Event(Set(0, 0).labadd, "<Button-1>");
  EXPECT_TRUE(Open(*Set(0, 0).winres));
}

/// An erase of one section, confirmed or cancelled in the box.
struct EraseCase {
  int section;
  const char* answer;
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.section << "_" << c.answer; }

class PopupErase : public PopupTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(PopupErase, EraseSendsCommand12AfterTheConfirmation) {
  Select("Com 1");
  const auto& cold = Set(1, 1);  // index 2 of 11
  const EraseCase& c = GetParam();
  ASSERT_EQ(Text(cold.name), "Cold room");
  host_->TakeRequests();
  ClearDialogs();
  Event(cold.labadd, "<Button-1>");
  ASSERT_TRUE(Open(*cold.winres));
  Invoke(cold.winres->section_button(c.section));
  Answer(c.answer);
  Invoke(cold.winres->erase_button());
  // The exchange runs off the UI thread; the pop-up closes at once.
  EXPECT_FALSE(Open(*cold.winres));
  ASSERT_TRUE(PumpUntil([&] { return !cold.winres->busy(); }));

  const auto dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(Option(dialogs[0], "-title"), "Nivar");
  EXPECT_EQ(Option(dialogs[0], "-message"), "The section will be erased");
  EXPECT_EQ(Option(dialogs[0], "-type"), "okcancel");
  EXPECT_FALSE(Open(*cold.winres));
  EXPECT_EQ(Var("mutex"), "0");
  const auto sent = Sent(12);
  if (std::string(c.answer) == "cancel") {
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(Text(cold.name), "Cold room");
    return;
  }
  ASSERT_EQ(sent.size(), 1u);
  const Json& arg = sent[0]["arg"];
  EXPECT_EQ(arg["chunk_num"], 11);
  EXPECT_EQ(arg["chunk_index"], 3);
  EXPECT_EQ(arg["controllers"][0]["EraseSection"], c.section);
  EXPECT_EQ(arg["controllers"][0]["zero_packet"], true);
  EXPECT_EQ(arg["controllers"][0]["BleAdd"], 2);  // its own address
  EXPECT_EQ(Text(cold.name), "");
  // The next refresh refills the name while the gateway still has one: a
  // data-recording erase keeps it, a configuration erase clears it.
  page().foo();
  EXPECT_EQ(Text(cold.name), c.section == 13 ? "Cold room" : "");
}

INSTANTIATE_TEST_SUITE_P(Sections, PopupErase,
                         ::testing::Values(EraseCase{13, "cancel"}, EraseCase{13, "ok"},
                                           EraseCase{11, "ok"}));

TEST_F(PopupTest, ThePopupClosesAndFreesTheFlagWhateverHappens) {
  Select("Com 1");
  const auto& last = Set(1, 3);  // index 4

  // The controller is gone from the list: nothing is sent.
  Event(last.labadd, "<Button-1>");
  Invoke(last.winres->section_button(11));
  ControllerList shrunk = *host_->snap().Jcmd11Full.get();
  shrunk.records.resize(3);
  shrunk.groups = {{{0}, {1, 2}, {}, {}, {}}};
  host_->snap().Jcmd11Full.set(shrunk);
  host_->TakeRequests();
  Type(last.name, "kept");
  Invoke(last.winres->erase_button());
  EXPECT_TRUE(Sent(12).empty());
  EXPECT_FALSE(Open(*last.winres));
  EXPECT_EQ(Var("mutex"), "0");
  EXPECT_EQ(Text(last.name), "kept");
  page().foo();  // the gateway's list again

  // The exchange fails outright (the network link): the action ends, the
  // pop-up closes.
  host_->SetFault([](std::string_view r) -> std::optional<std::string> {
    if (sim::PeekCommand(r) == 12) throw std::runtime_error("connection reset");
    return std::nullopt;
  });
  Event(last.labadd, "<Button-1>");
  Invoke(last.winres->section_button(13));
  Invoke(last.winres->erase_button());
  EXPECT_FALSE(Open(*last.winres));
  ASSERT_TRUE(PumpUntil([&] { return !last.winres->busy(); }));
  EXPECT_EQ(Var("mutex"), "0");

  // The application closes during the erase.
  host_->SetFault([this](std::string_view r) -> std::optional<std::string> {
    if (sim::PeekCommand(r) == 12) host_->CloseForError("Fatal Error 1");
    return std::nullopt;
  });
  Event(last.labadd, "<Button-1>");
  Invoke(last.winres->section_button(13));
  last.winres->Erase();
  EXPECT_FALSE(Open(*last.winres));
  ASSERT_TRUE(PumpUntil([&] { return !last.winres->busy(); }));
  EXPECT_TRUE(host_->closing());
  EXPECT_EQ(Var("mutex"), "0");
}

TEST_F(PopupTest, CleanTakesAnOpenPopupWithItsWidgets) {
  Select("Com 1");
  Event(Set(1, 0).labadd, "<Button-1>");
  const std::string window = Set(1, 0).winres->window();
  ASSERT_TRUE(Exists(window));
  page().hide();
  page().Clean();
  EXPECT_FALSE(Exists(window));
  EXPECT_EQ(Var("mutex"), "0");
}

// Gateway texts that look like Tcl are shown as they are.
class HostileNames : public PopupTest {
  void EditState(Json& state) override {
    auto& c = state["controllers"][1];
    c["unit_name"] = "[exec touch /tmp/nivar-f-pwned]";
    c["serial_number"] = "$env(HOME)";
    c["device_id"] = "{";
    c["build"] = "\"; destroy .";
    c["Profile"] = "[exec touch /tmp/nivar-f-pwned].xlsx";
  }
};

TEST_F(HostileNames, AreShownLiterally) {
  ::unlink("/tmp/nivar-f-pwned");
  Select("Com 1");
  const auto& s = Set(1, 0);
  EXPECT_EQ(Text(s.name), "[exec touch /tmp/nivar-f-pwned]");
  EXPECT_EQ(Text(s.serial_number), "$env(HOME)");
  EXPECT_EQ(Var(s.Profile), "[exec touch /tmp/nivar-f-pwned].xlsx");
  EXPECT_EQ(Var(s.info).rfind("ID: { - Build: \"; destroy . - Rx/Tx: ", 0), 0u);
  Event(s.label, "<Enter>");
  ASSERT_TRUE(PumpUntil([&] { return Exists(s.ttp->window()); }));
  ui_->Update();
  EXPECT_TRUE(ui_->MainWindowExists());
  EXPECT_NE(::access("/tmp/nivar-f-pwned", F_OK), 0);
}

}  // namespace
}  // namespace nivar::testing

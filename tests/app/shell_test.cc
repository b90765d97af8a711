// Start-up, navigation between the pages, and the three ways out.

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/blank_icon.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/page_login.h"
#include "pages/page_select.h"
#include "protocol/controllers.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Cmds(std::initializer_list<std::string_view> list) {
  return std::vector<std::string>(list.begin(), list.end());
}

using Shell = AppFixture;

TEST_F(Shell, StartsOnThePlantPageAfterTheSixReads) {
  auto requests = TakeRequests();
  ASSERT_GE(requests.size(), 6u);
  requests.resize(6);
  EXPECT_EQ(requests, Cmds({kCmd10, kCmd19, kCmd11, kCmd21, kCmd13, kCmd26}));

  ui_->Update();
  EXPECT_EQ(Call({"wm", "title", "."}), "NIVAR V1091R03");
  EXPECT_EQ(Call({"ttk::style", "theme", "use"}), "alt");
  EXPECT_EQ(Call({"ttk::style", "lookup", "R.TLabel", "-background"}), "RED");
  EXPECT_EQ(Call({"ttk::style", "lookup", "TButton", "-background", "disabled"}), "WHITE");
  EXPECT_EQ(Call({"ttk::style", "lookup", "TButton", "-background", "!pressed"}), "orange");
  EXPECT_EQ(Call({"ttk::style", "lookup", "TButton", "-background", "pressed"}), "#ffd382");
  EXPECT_EQ(Call({"set", "mutex"}), "0");

  EXPECT_EQ(app_->visible, 1);
  EXPECT_TRUE(Mapped(app_->p1->path()));
  EXPECT_TRUE(Enabled(app_->b1));
  EXPECT_TRUE(Enabled(app_->b2));

  // The blank icon: 1406 bytes on disk, every pixel transparent.
  std::ifstream icon(app_->icon_path(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(icon)), {});
  EXPECT_EQ(bytes.size(), 1406u);
  EXPECT_EQ(bytes, BlankIcon());
  EXPECT_EQ(bytes.substr(bytes.size() - 64), std::string(64, '\xFF'));
  EXPECT_EQ(Call({"image", "width", "nivar_icon"}), "16");
  EXPECT_EQ(Call({"nivar_icon", "transparency", "get", "7", "7"}), "1");
}

TEST_F(Shell, NextAndPrevWalkEveryPage) {
  auto on = [&](int page, const std::string& path) {
    EXPECT_EQ(app_->visible, page);
    EXPECT_TRUE(Mapped(path)) << path;
    // Exactly one page in the slot.
    int mapped = 0;
    for (const std::string& p :
         {app_->pS->path(), app_->plog->path(), app_->p1->path(), app_->p2->path(),
          app_->p3->path(), app_->p4->path(), app_->p5->path(), app_->p6->path()})
      mapped += Mapped(p);
    EXPECT_EQ(mapped, 1);
  };
  Prev();  // over USB there is no page before the plant page
  on(1, app_->p1->path());
  Next();
  on(2, app_->p2->path());
  Next();
  on(3, app_->p3->path());
  Next();
  on(4, app_->p4->path());
  Next();
  on(5, app_->p5->path());
  EXPECT_TRUE(Enabled(app_->b1));
  Next();
  on(6, app_->p6->path());
  EXPECT_FALSE(Enabled(app_->b1));
  Next();  // disabled in the UI; the handler does nothing either
  app_->nextb();
  on(6, app_->p6->path());
  Prev();
  on(5, app_->p5->path());
  EXPECT_TRUE(Enabled(app_->b1));
  Prev();
  on(4, app_->p4->path());
  Prev();
  on(3, app_->p3->path());
  Prev();
  on(2, app_->p2->path());
  Prev();
  on(1, app_->p1->path());
  EXPECT_TRUE(console_.empty());
}

TEST_F(Shell, QuitAsksThenWaitsForThePolls) {
  Answer("cancel");
  app_->ask_quit();
  EXPECT_TRUE(ui_->MainWindowExists());
  EXPECT_TRUE(waits_.empty());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Nivar");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "The application will be closed");
  EXPECT_EQ(Option(Dialogs()[0], "-type"), "okcancel");

  // The controllers page has never been left, so its poll counts as running.
  app_->ask_quit();
  EXPECT_FALSE(ui_->MainWindowExists());
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{3s, 1s}));
  EXPECT_TRUE(app_->p1->stop_threads());
  EXPECT_TRUE(app_->p2->stop_threads());
  EXPECT_TRUE(app_->p3->stop_threads());
}

TEST_F(Shell, QuitAfterLeavingTheControllersPageWaitsOneSecond) {
  Next();
  Next();
  Next();
  ASSERT_EQ(app_->visible, 4);
  app_->ask_quit();
  EXPECT_FALSE(ui_->MainWindowExists());
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{1s});
}

TEST_F(Shell, FatalErrorFromATimerThreadClosesOnceOnTheUiThread) {
  // Neither call returns to its caller.
  std::thread a([&] { EXPECT_THROW(app_->CloseForError("Fatal Error 3"), tk::Closing); });
  std::thread b([&] { EXPECT_THROW(app_->CloseForError("Fatal Error 1"), tk::Closing); });
  a.join();
  b.join();
  ASSERT_TRUE(PumpUntil([&] { return !ui_->MainWindowExists(); }));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_EQ(Option(Dialogs()[0], "-icon"), "error");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{2s});
  EXPECT_TRUE(app_->p1->stop_threads());
  EXPECT_TRUE(app_->p2->stop_threads());
  EXPECT_TRUE(app_->p3->stop_threads());
}

TEST_F(Shell, CloseForActionWarnsAndWaitsOneSecond) {
  EXPECT_THROW(app_->CloseForAction("Application restart!"), tk::Closing);
  EXPECT_FALSE(ui_->MainWindowExists());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Application restart!");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{1s});
}

// Every entry of every page, the import pop-up's included, shows the TEntry
// style's font: a themed entry does not take it from the style by itself.
TEST_F(Shell, EveryEntryShowsTheEntryFont) {
  Invoke(app_->p1->upload_button());   // the import pop-up and its entries
  for (int i = 0; i < 4; ++i) Next();  // the Modbus page builds its port menu
  ASSERT_EQ(app_->visible, 5);
  const std::string font = Call({"ttk::style", "lookup", "TEntry", "-font"});
  EXPECT_EQ(font, "Helvetica 10");
  std::vector<std::string> todo{app_->frame}, entries;
  while (!todo.empty()) {
    const std::string w = todo.back();
    todo.pop_back();
    if (Call({"winfo", "class", w}) == "TEntry") entries.push_back(w);
    const auto children = ui_->SplitList(Call({"winfo", "children", w}));
    todo.insert(todo.end(), children->begin(), children->end());
  }
  // 5 + 2 on page 1, name and serial of each of the 11 controllers on page 3,
  // 5 on page 4, 5 on page 5, the address on the selection page and 2 on the
  // login page.
  EXPECT_EQ(entries.size(), 42u);
  for (const auto& e : entries) EXPECT_EQ(Cget(e, "-font"), font) << e;
}

// While the error box of a fatal poll is up, nothing goes to the gateway:
// no timer re-arms, and a button pressed meanwhile ends at its first
// exchange without a word on the console.
TEST_F(Shell, NothingGoesOutWhileTheErrorBoxIsUp) {
  std::vector<std::string> during_box;
  ui_->CreateCommand("::test::hold", [&](const Words&) {
    TakeRequests();
    ::testing::internal::CaptureStderr();
    Invoke(app_->p1->save_button());
    PumpFor(kTestPeriods.status * 10);  // a real box runs the event loop too
    during_box = TakeRequests();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  });
  ui_->EvalLiteral(R"tcl(
    proc ::tk_messageBox {args} {
      lappend ::test::calls [linsert $args 0 tk_messageBox]
      ::test::hold
      return ok
    }
  )tcl");
  server_->SetFaults({.commands = {30}, .invalid_utf8 = true});
  ASSERT_TRUE(PumpUntil([&] { return !ui_->MainWindowExists(); }));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Fatal Error 1");
  EXPECT_EQ(during_box, std::vector<std::string>{});
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail", "fail"}));
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{2s});
  EXPECT_FALSE(app_->p1->timer_pending());
}

// The cable is pulled mid-run: the next exchange (here the status poll)
// ends the wizard with "Fatal Error 1", once.
TEST_F(Shell, UnpluggedGatewayEndsTheWizardOnce) {
  Next();  // the date page's clock runs too, without exchanges
  server_->Unplug();
  Prev();  // the plant page's poll meets the pulled cable
  ASSERT_TRUE(PumpUntil([&] { return !ui_->MainWindowExists(); }));
  ui_->Update();
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Fatal Error 1");
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_TRUE(app_->p1->stop_threads());
  EXPECT_TRUE(app_->p2->stop_threads());
}

// A page owns what it made in Tk: once it is destroyed, its frame, its
// commands and its traces are gone, so nothing in Tk can call into it.
TEST_F(Shell, ADestroyedPageLeavesNothingThatCallsIntoIt) {
  const std::string frame = app_->p4->path();
  const std::string mode = app_->p4->mode_var();
  const std::string save = Cget(app_->p1->save_button(), "-command");
  ASSERT_EQ(Call({"info", "commands", save}), save);
  app_->p4.reset();
  app_->p1.reset();
  EXPECT_EQ(Call({"winfo", "exists", frame}), "0");
  EXPECT_EQ(Call({"info", "commands", save}), "");
  EXPECT_EQ(Call({"trace", "info", "variable", mode}), "");
  Call({"set", mode, "Dynamic"});  // no page behind it any more
}

// --- Start-up without a gateway, and fatal start-ups --------------------------

class ShellWithoutUsb : public AppFixture {
 protected:
  bool OfferGateway() const override { return false; }
  bool AutoStart() const override { return false; }
};

TEST_F(ShellWithoutUsb, SendsOverTheNetworkLinkOnceNoPortOpened) {
  ASSERT_TRUE(app_->Start());
  EXPECT_FALSE(app_->usb());
  // Not logged in yet: the network link has no address to send to, and
  // nothing reaches the gateway's USB port.
  EXPECT_THROW(app_->WriteCmd(kCmd30), NetworkError);
  EXPECT_THROW(app_->ReadControllerList(), NetworkError);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ShellWithoutUsb, OpensOnTheSelectionPage) {
  ASSERT_TRUE(app_->Start());
  EXPECT_EQ(app_->visible, 0);
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_TRUE(server_->requests().empty());
  Next();
  EXPECT_EQ(app_->visible, 0);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Select a device!");
  EXPECT_EQ(app_->IPselected, "");
}

// A gateway port that is listed but cannot be opened: the selection page says
// why instead of asking for the cable.
class ShellRefusedPort : public AppFixture {
 protected:
  bool OfferGateway() const override { return false; }
  bool AutoStart() const override { return false; }
};

TEST_F(ShellRefusedPort, SelectionPageSaysWhyThePortWasRefused) {
  app_ = std::make_unique<App>(*ui_, RefusedPortOptions());
  ASSERT_TRUE(app_->Start());
  EXPECT_EQ(app_->visible, 0);
  const std::string problem = app_->port_problem();
  ASSERT_NE(problem, "");
  EXPECT_EQ(Cget(app_->pS->usb_note(), "-text"), problem);
}

TEST_F(ShellWithoutUsb, SelectionPageSaysNoGatewayIsOnUsbWithoutAPortProblem) {
  ASSERT_TRUE(app_->Start());
  EXPECT_EQ(Cget(app_->pS->usb_note(), "-text"), "No gateway on USB.");
}

class ShellFatalStart : public AppFixture {
 protected:
  bool AutoStart() const override { return false; }
};

TEST_F(ShellFatalStart, UndecodableRepliesEndWithFatalError1BeforeAnyPage) {
  sim::Faults f;
  f.invalid_utf8 = true;
  server_->SetFaults(f);
  EXPECT_FALSE(app_->Start());
  EXPECT_FALSE(ui_->MainWindowExists());
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail", "fail", "Fail thread"}));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Fatal Error 1");
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{2s});
  EXPECT_EQ(server_->requests().size(), 3u);
}

// The wizard's own start-up: the reads run on a thread while Tk starts.
TEST_F(ShellFatalStart, ReadsBegunBeforeTheWindow) {
  app_ = std::make_unique<App>(*ui_, options_, UsbStart::Begin(options_));
  ASSERT_TRUE(app_->Start());
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(app_->snap().Jcmd19["plant_name"], "Café Central") << app_->snap().Jcmd19.dump();
  auto requests = TakeRequests();
  requests.resize(6);
  EXPECT_EQ(requests, Cmds({kCmd10, kCmd19, kCmd11, kCmd21, kCmd13, kCmd26}));
}

TEST_F(ShellFatalStart, FatalErrorDuringEarlyReadsIsShownOnceTheWindowExists) {
  sim::Faults f;
  f.invalid_utf8 = true;
  server_->SetFaults(f);
  app_ = std::make_unique<App>(*ui_, options_, UsbStart::Begin(options_));
  EXPECT_FALSE(app_->Start());
  EXPECT_FALSE(ui_->MainWindowExists());
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail", "fail", "Fail thread"}));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Fatal Error 1");
}

// The plant page's first status poll runs inside start-up. A link that fails
// there shows "Fatal Error 1" above everything (the main window, never drawn,
// stays unmapped), ends start-up without any exception escaping, and the
// icon file goes with the application.
TEST_F(ShellFatalStart, FailedFirstStatusPollEndsStartUpCleanly) {
  ui_->EvalLiteral(R"tcl(
    proc ::tk_messageBox {args} {
      lappend ::test::calls [linsert $args 0 tk_messageBox]
      set ::test::main_state [wm state .]
      return ok
    }
  )tcl");
  server_->SetFaults({.commands = {30}, .invalid_utf8 = true});
  bool started = true;
  EXPECT_NO_THROW(started = app_->Start());
  EXPECT_FALSE(started);
  EXPECT_FALSE(ui_->MainWindowExists());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Fatal Error 1");
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_EQ(Call({"set", "::test::main_state"}), "withdrawn");
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail", "fail"}));
  EXPECT_EQ(TakeRequests(30).size(), 3u);
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{2s});

  const std::string icon = app_->icon_path();
  struct stat st;
  ASSERT_EQ(::stat(icon.c_str(), &st), 0);
  app_.reset();
  EXPECT_NE(::stat(icon.c_str(), &st), 0);
}

TEST_F(ShellFatalStart, UnreadableSnapshotEndsWithFatalError2) {
  sim::Faults f;
  f.garbage = true;
  f.commands = {26};
  server_->SetFaults(f);
  EXPECT_FALSE(app_->Start());
  EXPECT_FALSE(ui_->MainWindowExists());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Fatal Error 2");
  EXPECT_EQ(server_->requests().size(), 6u);
}

}  // namespace
}  // namespace nivar::testing

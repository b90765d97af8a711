// Start-up, navigation between the pages, and the three ways out.

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/blank_icon.h"
#include "app_fixture.h"
#include "link/controllers.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/placeholders.h"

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
  EXPECT_EQ(Call({"wm", "geometry", "."}).substr(0, 7), "305x690");
  EXPECT_EQ(Call({"wm", "resizable", "."}), "1 1");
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

// --- Start-up without a gateway, and fatal start-ups --------------------------

class ShellWithoutUsb : public AppFixture {
 protected:
  bool OfferGateway() const override { return false; }
  bool AutoStart() const override { return false; }
};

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

// Closing the wizard's window while the apply page writes, on a line paced
// as a real gateway's: the installer is asked; OK ends the write after the
// exchange on the line, says what was sent and closes; Cancel lets the write
// run to its restart.

#include <cstdio>
#include <set>

#include "pages/page6.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

constexpr std::size_t kControllers = 11;  // sim/examples/small.json
constexpr const char* kAsk =
    "A write to the gateway is under way. Stop it after the step being sent and close the wizard?";

class Page6Close : public AppFixture {
 protected:
  /// The commands of `requests`, leaving out the pages' read polls.
  static std::vector<int> Commands(const std::vector<std::string>& requests) {
    const std::set<int> polls{10, 11, 30};
    std::vector<int> out;
    for (const auto& r : requests) {
      const int cmd = sim::PeekCommand(r).value_or(-1);
      if (!polls.count(cmd)) out.push_back(cmd);
    }
    return out;
  }
  /// On to the apply page, confirms a write at 115200 baud and waits until
  /// it is at its third controller.
  void StartWrite() {
    for (int i = 0; i < 5; ++i) Next();
    ASSERT_EQ(app_->visible, 6);
    server_->SetLineRate(115200);
    TakeRequests();
    ClearDialogs();
    Invoke(app_->p6->configure_button());
    Invoke(app_->p6->preview_window() + ".buttons.write");
    ASSERT_TRUE(PumpUntil(
        [&] { return Cget(app_->p6->progress_count(), "-text") == "controller 3 of 11"; }));
    ASSERT_TRUE(app_->p6->writing());
  }
  /// The window manager's close button.
  void CloseWindow() { Call({Call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})}); }
};

TEST_F(Page6Close, OkStopsAfterTheExchangeUnderWayAndCloses) {
  ASSERT_NO_FATAL_FAILURE(StartWrite());
  Answer("ok");
  CloseWindow();
  ASSERT_TRUE(PumpUntil([&] { return !ui_->MainWindowExists(); }));

  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], kAsk);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Nivar");
  EXPECT_EQ(Option(Dialogs()[0], "-type"), "okcancel");
  // What the box says went out is what the gateway got, and nothing after.
  std::size_t sent = 0, of = 0;
  ASSERT_EQ(std::sscanf(messages[1].c_str(), "Stopped after: %zu of %zu controllers.", &sent, &of),
            2)
      << messages[1];
  EXPECT_EQ(of, kControllers);
  EXPECT_GE(sent, 3u);
  EXPECT_LT(sent, kControllers);
  std::vector<int> expected{35};
  expected.insert(expected.end(), sent, 12);
  EXPECT_EQ(Commands(TakeRequests()), expected);
  EXPECT_EQ(model_->restarts(), 0);
}

TEST_F(Page6Close, CancelLetsTheWriteRunToItsRestart) {
  ASSERT_NO_FATAL_FAILURE(StartWrite());
  Answer("cancel");
  CloseWindow();
  EXPECT_TRUE(ui_->MainWindowExists());
  ASSERT_TRUE(PumpUntil([&] {
    if (ui_->MainWindowExists() && Exists(app_->p6->readback_window()))
      Invoke(app_->p6->readback_window() + ".buttons.ok");
    return !ui_->MainWindowExists();
  }));
  EXPECT_EQ(Messages(), (std::vector<std::string>{kAsk, "Application restart!"}));
  std::vector<int> expected{35};
  expected.insert(expected.end(), kControllers, 12);
  expected.insert(expected.end(), {37, 14, 22, 21, 36, 31});
  EXPECT_EQ(Commands(TakeRequests()), expected);
  EXPECT_EQ(model_->restarts(), 1);
}

}  // namespace
}  // namespace nivar::testing

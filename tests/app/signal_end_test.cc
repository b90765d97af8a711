// Ctrl-C (SIGINT), a logout (SIGTERM) and a closed terminal (SIGHUP) end the
// wizard as quitting does, without its question: what was typed a moment
// before is in the draft, the page timers stop and the window ends. The
// signals are real ones, sent to this process; the demo's end on each, its
// start-up box up or not, is scripts/demo-signal-test.sh's.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/stop_signals.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "record/draft.h"
#include "record/draft_store.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

// The simulated gateway's identity (sim/examples/small.json).
const DraftIdentity kGateway{"NV-GW-000123", "00:1A:2B:3C:4D:5E"};
constexpr const char* kZone = "UTC+06:30";

std::string ZoneDrafted(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  Draft d;
  std::string err;
  if (!ReadDraft(text, &d, &err)) return "no draft: " + err;
  for (const DraftPage& p : d.pages)
    if (p.page == "Date and time")
      for (const DraftField& f : p.fields)
        if (f.key == "zone") return f.value;
  return "";
}

class SignalEnd : public AppFixture, public ::testing::WithParamInterface<int> {
 protected:
  bool AutoStart() const override { return false; }

  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // Only the end writes the draft: the tick would never come.
    options_.periods.draft = std::chrono::hours(1);
    app_ = std::make_unique<App>(*ui_, options_);
    stop_.Attach([this] { app_->EndOnSignal(); });
  }
  void TearDown() override {
    stop_.Detach();
    AppFixture::TearDown();
  }

  std::filesystem::path DraftFile() const {
    return DraftStore(options_.drafts_root).PathOf(kGateway);
  }
  void ExpectEndedAsAQuit() {
    EXPECT_EQ(stop_.signal(), GetParam());
    EXPECT_TRUE(Dialogs().empty()) << "no question, no box";
    EXPECT_TRUE(waits_.empty()) << "no pause before the end";
    EXPECT_TRUE(app_->p1->stop_threads());
    EXPECT_TRUE(app_->p2->stop_threads());
    EXPECT_TRUE(app_->p3->stop_threads());
  }

  StopSignals stop_;
};

TEST_P(SignalEnd, DuringAnEditKeepsTheEdit) {
  ASSERT_TRUE(app_->Start());
  Next();
  ASSERT_EQ(app_->visible, 2);
  ui_->SetVar(app_->p2->zone_var(), kZone);
  ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
  ASSERT_TRUE(PumpUntil([&] { return !ui_->MainWindowExists(); }));
  ExpectEndedAsAQuit();
  EXPECT_EQ(ZoneDrafted(DraftFile()), kZone);
}

// A signal before the window is up (the start-up reads run) ends the wizard
// as soon as start-up is through, instead of being lost.
TEST_P(SignalEnd, DuringStartUpEndsOnceStartedUp) {
  ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
  ASSERT_TRUE(PumpUntil([&] { return stop_.signal() != 0; }));
  // The end reached the UI thread before start-up: Start carries it out
  // once the window and the pages are there.
  EXPECT_FALSE(app_->Start());
  ASSERT_TRUE(PumpUntil([&] { return !ui_->MainWindowExists(); }));
  ExpectEndedAsAQuit();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string(info.param == SIGINT    ? "Interrupt"
                                              : info.param == SIGTERM ? "Terminate"
                                                                      : "HangUp");
                         });

}  // namespace
}  // namespace nivar::testing

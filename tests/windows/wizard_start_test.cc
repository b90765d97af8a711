// The wizard on Windows starts without a gateway and its selection page
// says what it searches, or why it cannot, in its own words; Tk's scaling
// is the display's DPI. The browse is a stand-in reporting what a browse
// on this PC would: under wine the sockets are the host's, and the search
// must send nothing on its interfaces.

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "pages/page_select.h"
#include "support/temp_folder.h"
#include "support/window_test.h"

namespace nivar::testing {
namespace {

// A browse that reports `interfaces` at once, or fails to start with
// `refusal`.
struct StandInBrowse {
  std::vector<std::string> interfaces;
  std::string refusal;
  int started = 0;

  BrowseStarter Starter() {
    return [this](GatewayFound, BrowseStatusChanged status,
                  std::string* err) -> std::unique_ptr<Browse> {
      ++started;
      if (!refusal.empty()) {
        *err = refusal;
        return nullptr;
      }
      status(BrowseStatus{interfaces, "", false});
      return std::make_unique<Browse>();
    };
  }
};

struct Case {
  const char* name;
  StandInBrowse browse;
  std::string lan_text;  // what the page says of the local network
};

class WizardStart : public WindowTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    ASSERT_FALSE(folder_.path().empty());
    CreateUi();
  }
  void TearDown() override {
    app_.reset();
    if (ui_ && ui_->MainWindowExists()) ui_->Shutdown();
  }

  TempFolder folder_;
  std::unique_ptr<App> app_;
};

TEST_P(WizardStart, SelectionPageSaysWhatItSearches) {
  StandInBrowse browse = GetParam().browse;
  App::Options options;
  options.enumerate = [] { return std::vector<SerialPortInfo>{}; };
  options.browse = browse.Starter();
  options.backups_root = folder_.path() / "backups";
  options.drafts_root = folder_.path() / "drafts";
  app_ = std::make_unique<App>(*ui_, options);
  ASSERT_TRUE(app_->Start());

  EXPECT_EQ(app_->visible, 0);
  EXPECT_EQ(browse.started, 1);
  ASSERT_TRUE(PumpUntil([&] { return Call({"winfo", "viewable", app_->pS->path()}) == "1"; }));
  EXPECT_EQ(Cget(app_->pS->usb_note(), "-text"), "No gateway on USB.");
  EXPECT_TRUE(PumpUntil([&] { return Cget(app_->pS->lan_note(), "-text") == GetParam().lan_text; }))
      << Cget(app_->pS->lan_note(), "-text");

  // Points to pixels as the display has them (the manifest makes the
  // program DPI-aware, so the system's DPI is the display's own).
  const double scaling = std::stod(Call({"tk", "scaling"}));
  EXPECT_NEAR(scaling, GetDpiForSystem() / 72.0, 0.01);
  // The page whole in the window.
  EXPECT_LE(std::stoi(Call({"winfo", "reqwidth", app_->frame})),
            std::stoi(Call({"winfo", "width", app_->root})));
  EXPECT_LE(std::stoi(Call({"winfo", "reqheight", app_->frame})),
            std::stoi(Call({"winfo", "height", app_->root})));
}

INSTANTIATE_TEST_SUITE_P(
    Browses, WizardStart,
    ::testing::Values(
        Case{"Searching",
             {{"Ethernet (192.168.1.5)", "Wi-Fi (10.0.0.4)"}, "", 0},
             "Searching the local network on Ethernet (192.168.1.5) and Wi-Fi (10.0.0.4)."},
        Case{"NoInterface", {{}, "", 0}, "Searching the local network."},
        // Windows' own words for a socket refused at the start.
        Case{"Refused",
             {{}, "mDNS socket on port 5353: A socket operation encountered a dead network.", 0},
             "The local network cannot be searched: a socket operation encountered a dead "
             "network."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nivar::testing

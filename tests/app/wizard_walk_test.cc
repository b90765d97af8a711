// The whole wizard walked through its real pages against the simulated
// gateway: the controllers page showing the gateway's list on the way, the
// apply page writing everything back and restarting the gateway, and a quit
// while the controller poll runs.

#include <set>

#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page6.h"
#include "protocol/controllers.h"
#include "record/backup.h"
#include "support/app_fixture.h"
#include "support/commands.h"

namespace nivar::testing {
namespace {

using namespace std::chrono_literals;

class WizardWalk : public AppFixture {
 protected:
  /// Controllers in the simulator's state (sim/examples/small.json).
  std::size_t ControllerCount() { return model_->state()["controllers"].size(); }
  /// The commands of `requests`, in order, leaving out the pages' read polls.
  static std::vector<int> Writes(const std::vector<std::string>& requests) {
    return CommandsOf(requests, kPollCommands);
  }
};

TEST_F(WizardWalk, NextThroughTheControllersPageToApplyThenConfigureRestarts) {
  Next();
  Next();
  ASSERT_EQ(app_->visible, 3);
  Page3& p3 = *app_->p3;
  EXPECT_TRUE(Mapped(p3.path()));
  EXPECT_FALSE(p3.stop_threads());
  // The gateway's controller list is on the page: the Internal group's
  // controller is placed with its name, and the selector offers all six
  // groups because Com 2 has controllers.
  ASSERT_FALSE(p3.statusdev(0).empty());
  const ControllerWidgets& io = *p3.statusdev(0)[0];
  EXPECT_TRUE(Mapped(io.label));
  EXPECT_EQ(Text(io.name), "Gateway I/O");
  EXPECT_EQ(Call({p3.selector() + ".menu", "index", "end"}), "5");
  EXPECT_FALSE(p3.statusdev(2).empty());

  Next();
  ASSERT_EQ(app_->visible, 4);
  EXPECT_TRUE(p3.stop_threads());  // leaving the page ends its poll
  Next();
  Next();
  ASSERT_EQ(app_->visible, 6);
  EXPECT_TRUE(Mapped(app_->p6->path()));
  EXPECT_FALSE(Enabled(app_->b1));

  // Back to the controllers page and on to the apply page again.
  Prev();
  Prev();
  Prev();
  ASSERT_EQ(app_->visible, 3);
  EXPECT_TRUE(Mapped(p3.path()));
  EXPECT_FALSE(p3.stop_threads());
  Next();
  Next();
  Next();
  ASSERT_EQ(app_->visible, 6);
  EXPECT_TRUE(console_.empty());

  TakeRequests();
  ClearDialogs();
  waits_.clear();
  Invoke(app_->p6->configure_button());
  // The preview first; the write once it is confirmed.
  Invoke(app_->p6->preview_window() + ".buttons.write");
  ASSERT_TRUE(PumpUntil([&] {
    // The read-back's result waits for the installer before the restart.
    if (ui_->MainWindowExists() && Exists(app_->p6->readback_window()))
      Invoke(app_->p6->readback_window() + ".buttons.ok");
    return !ui_->MainWindowExists();
  }));

  // The plant file for the backup, one command 12 per controller, then
  // Modbus, clock, network, the read-back and the restart.
  std::vector<int> expected{35};
  expected.insert(expected.end(), ControllerCount(), 12);
  expected.insert(expected.end(), {37, 14, 22, 21, 36, 31});
  EXPECT_EQ(Writes(TakeRequests()), expected);
  EXPECT_EQ(model_->restarts(), 1);
  const auto dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(Option(dialogs[0], "-title"), "Warning");
  EXPECT_EQ(Option(dialogs[0], "-message"), "Application restart!");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{1s});
}

TEST_F(WizardWalk, QuitOnTheControllersPageWaitsForItsPoll) {
  Next();
  Next();
  ASSERT_EQ(app_->visible, 3);
  // Let the controller poll run from its timer thread at least once.
  ASSERT_TRUE(PumpUntil([&] { return !TakeRequests(11).empty(); }));
  app_->ask_quit();
  EXPECT_FALSE(ui_->MainWindowExists());
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{3s, 1s}));
  EXPECT_TRUE(app_->p1->stop_threads());
  EXPECT_TRUE(app_->p2->stop_threads());
  EXPECT_TRUE(app_->p3->stop_threads());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "The application will be closed");
}

// Save Config. between the connection and the write: the backup before the
// write holds the plant as saved (as the save read it back), the same plant
// its manifest names.
TEST_F(WizardWalk, TheBackupAfterSaveConfigHoldsThePlantAsSaved) {
  Page1& p1 = *app_->p1;
  Type(p1.name_entry(), "Renamed plant");
  Type(p1.category_entry(), "Bakery");
  TakeRequests();
  Invoke(p1.save_button());
  // The save's exchanges run off the UI thread.
  ASSERT_TRUE(PumpUntil([&] { return !p1.busy(); }));
  ASSERT_EQ(model_->state()["plant"]["plant_name"], "Renamed plant");
  for (int i = 0; i < 5; ++i) Next();
  ASSERT_EQ(app_->visible, 6);

  TakeRequests();
  ClearDialogs();
  Invoke(app_->p6->configure_button());
  ASSERT_TRUE(PumpUntil([&] { return Exists(app_->p6->preview_window()); }));
  // Nothing is read again: the save read the plant back after its writes,
  // and nothing else was written since.
  EXPECT_EQ(Writes(TakeRequests()), std::vector<int>{});
  Invoke(app_->p6->preview_window() + ".buttons.write");
  ASSERT_TRUE(PumpUntil([&] {
    if (ui_->MainWindowExists() && Exists(app_->p6->readback_window()))
      Invoke(app_->p6->readback_window() + ".buttons.ok");
    return !ui_->MainWindowExists();
  }));
  const auto folder = app_->session().last_backup();
  ASSERT_TRUE(folder);
  std::string err;
  const auto backup = ReadBackup(*folder, &err);
  ASSERT_TRUE(backup) << err;
  const Json plant = Json::parse(backup->startup.at(19))["arg"];
  EXPECT_EQ(plant["plant_name"], "Renamed plant");
  EXPECT_EQ(plant["plant_cat"], "Bakery");
  EXPECT_EQ(backup->identity.plant_name, "Renamed plant");
}

}  // namespace
}  // namespace nivar::testing

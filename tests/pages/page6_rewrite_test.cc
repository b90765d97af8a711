// A second write in one run of the wizard: the preview and the backup of
// the second describe the gateway as the first left it, read again before
// the preview (the snapshot's replies are from the connection), over USB
// and over the network alike.

#include <gmock/gmock.h>

#include <algorithm>
#include <set>

#include "protocol/controllers.h"
#include "protocol/wire.h"
#include "support/apply_fixture.h"

namespace nivar::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Page6Rewrite : public ApplyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // A gateway without Modbus: no restart, the wizard stays open after
  // "Done!". It starts on DHCP with daylight saving "USA".
  std::string StateFile() const override { return "no-modbus.json"; }

  // As the installer does: back to the IP address page, and on.
  void ChooseMode(const std::string& mode) {
    p4_->show();
    Call({p4_->mode_menu() + ".menu", "invoke", mode});
    if (mode == "Static") {
      Type(p4_->ip_entry(), "10.0.0.23");
      Type(p4_->dns2_entry(), "8.8.8.8");
    }
    ASSERT_TRUE(p4_->hide());
  }
  void ChooseDst(const std::string& dst) { Call({p2_->dst_menu() + ".menu", "invoke", dst}); }
  static Json ArgOf(const std::string& reply) { return Json::parse(reply)["arg"]; }
};

TEST_P(Page6Rewrite, TheSecondWriteIsPreviewedAndBackedUpAgainstTheFirstsResult) {
  host_->network_way = GetParam();
  // Write 1: static addressing, no daylight saving.
  ChooseMode("Static");
  ChooseDst("Off");
  Configure();
  ASSERT_FALSE(HasFatalFailure());
  // The gateway takes the network settings at its next restart; until then
  // it reports those it runs on.
  ASSERT_EQ(model_->state()["network_pending"]["dhcp_enabled"], false);
  ASSERT_EQ(model_->state()["clock"]["rtc_dst"], 0);
  const auto first = host_->session().last_backup();
  ASSERT_TRUE(first);

  // Write 2: back to DHCP and "USA".
  ChooseMode("Dynamic");
  ChooseDst("USA");
  host_->TakeRequests();
  ClearDialogs();
  const Json network_now = ArgOf(model_->Handle(kCmd21));
  Invoke(p6_->configure_button());
  // The replies write 1 made stale are read again first, and the page says so.
  EXPECT_THAT(Cget(p6_->progress_step(), "-text"), HasSubstr("Reading the gateway again: "));
  EXPECT_THAT(Cget(p6_->progress_step(), "-text"), HasSubstr("the network settings"));
  EXPECT_FALSE(IsEnabled(*ui_, p6_->configure_button()));
  ASSERT_TRUE(PumpUntil([&] { return Exists(Preview()); }));
  // Only reads went out before the installer's word: 11, 21 and 13 (what
  // write 1 wrote), nothing of the plant (19) it did not write.
  const std::vector<int> read = CommandsOf(host_->TakeRequests());
  EXPECT_EQ(std::set<int>(read.begin(), read.end()), (std::set<int>{11, 21, 13}));
  const std::string text = PreviewText();
  EXPECT_THAT(text, Not(HasSubstr("Nothing has changed.")));
  EXPECT_THAT(text, HasSubstr("Daylight saving time: Off \u2192 USA"));

  WriteFromPreview();
  FinishWrite();
  CloseReadBack();
  EXPECT_EQ(model_->state()["network_pending"]["dhcp_enabled"], true);
  EXPECT_EQ(model_->state()["clock"]["rtc_dst"], 2);
  const auto second = host_->session().last_backup();
  ASSERT_TRUE(second);
  ASSERT_NE(*second, *first);
  // Its backup holds the gateway as write 1 left it: restoring it undoes
  // write 2 only.
  EXPECT_EQ(ArgOf(ReadFile(*second / "startup" / "13.json"))["rtc_dst"], 0);
  EXPECT_EQ(ArgOf(ReadFile(*second / "startup" / "21.json")), network_now);
  // The first write's backup keeps the gateway as at connection.
  EXPECT_EQ(ArgOf(ReadFile(*first / "startup" / "13.json"))["rtc_dst"], 2);
}

// A poll of the controllers page after a write reads the list the write
// left: the next write's preview takes it as it is, and its backup keeps it.
TEST_P(Page6Rewrite, AListPolledAfterAWriteIsNotReadAgain) {
  host_->network_way = GetParam();
  ChooseDst("Off");
  Configure();
  ASSERT_FALSE(HasFatalFailure());
  p3_->foo();  // the poll's tick, here on the UI thread
  const ControllerStore::Ptr polled = host_->snap().Jcmd11Full.get();
  ASSERT_TRUE(polled);

  ChooseDst("USA");
  host_->TakeRequests();
  ClearDialogs();
  Invoke(p6_->configure_button());
  ASSERT_TRUE(PumpUntil([&] { return Exists(Preview()); }));
  const std::vector<int> read = CommandsOf(host_->TakeRequests());
  EXPECT_EQ(std::set<int>(read.begin(), read.end()), (std::set<int>{21, 13}));
  WriteFromPreview();
  FinishWrite();
  CloseReadBack();
  const auto second = host_->session().last_backup();
  ASSERT_TRUE(second);
  const auto kept = JsonDecodeChunk(ReadFile(*second / "startup" / "11.json"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->records, polled->records);
}

INSTANTIATE_TEST_SUITE_P(BothWays, Page6Rewrite, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Network" : "Usb"; });

}  // namespace
}  // namespace nivar::testing

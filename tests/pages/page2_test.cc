// The date and time page: filling from the gateway's clock reply, the running
// clock, and command 14.

#include "pages/page2.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "protocol/calendar.h"
#include "support/app_fixture.h"
#include "support/local_time.h"

namespace nivar::testing {
namespace {

std::string Shown(std::time_t t) {
  std::tm tm{};
  LocalFieldsOf(t, tm);
  return FormatDisplayTime(tm);
}

TEST(Page2TimeZone, LabelsAndMinutesBothWays) {
  struct Case {
    long long minutes;
    const char* label;
  };
  const Case cases[] = {
      {330, "UTC+05:30"},
      {345, "UTC+05:45"},
      {390, "UTC+06:30"},
      {-210, "UTC-03:30"},
      {-270, "UTC-04:30"},
      {-720, "UTC-12:00"},
      {0, "UTC+00:00"},
      {780, "UTC+13:00"},
      // Zones the menu does not list still read back as the gateway sent them.
      {317, "UTC+05:17"},
      {-1000, "UTC-16:40"},
      {6000, "UTC+100:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeZoneLabel(c.minutes), c.label) << c.minutes;
    EXPECT_EQ(TimeZoneMinutes(c.label), c.minutes) << c.label;
  }
  for (const char* bad : {"", "UTC", "UTC+5:30", "UTC+05:60", "UTC+05:3", "UTC05:30", "GMT+01:00",
                          "UTC+05:30 ", "UTC+-5:30", "UTC+99999999999999999999:00"}) {
    EXPECT_EQ(TimeZoneMinutes(bad), std::nullopt) << bad;
  }
  // The most negative offset still gets a label; it is too big to read back.
  EXPECT_EQ(TimeZoneLabel(LLONG_MIN), "UTC-153722867280912930:08");
  EXPECT_EQ(TimeZoneMinutes(TimeZoneLabel(LLONG_MIN)), std::nullopt);
}

/// A wizard whose PC clock the test moves by hand.
class Page2Fixture : public AppFixture {
 protected:
  Page2Fixture() {
    now_ = [this] { return pc_.load(); };
  }

  void Enter() {
    Next();
    ASSERT_EQ(app_->visible, 2);
  }
  Page2& page() { return *app_->p2; }
  std::string Var(const std::string& name) { return ui_->GetVar(name).value_or("?"); }
  void Choose(const std::string& menu, const std::string& label) {
    Call({menu + ".menu", "invoke", label});
  }
  std::string ClockText() { return Cget(page().clock_label(), "-text"); }

  // The PC's clock as the pages read it: the real time when the wizard
  // starts, then wherever a test moves it.
  std::atomic<std::time_t> pc_{std::time(nullptr)};
  // Worked out before the simulator's thread starts: glibc guards its time
  // zone state with a lock ThreadSanitizer cannot see.
  const std::time_t sunday_ = LocalTime(2024, 1, 7, 10, 0, 0);
  const std::time_t monday_ = LocalTime(2024, 1, 8, 23, 59, 59);
  const std::time_t gateway_start_ = LocalTime(2030, 5, 6, 7, 8, 9);
};

/// A gateway with time zones; "rtc_dst" arrives as text.
class Page2Gateway : public Page2Fixture {
 protected:
  void EditState(Json& state) override {
    state["clock"] = {{"rtc_value", "2030-05-06T07:08:09"},
                      {"rtc_dst", "2"},
                      {"time_zone", 390},
                      {"sync_clock_with_cloud", true}};
  }
};

TEST_F(Page2Gateway, FillsOnceButTheSyncBoxFollowsTheGateway) {
  Enter();
  EXPECT_EQ(Var(page().dst_var()), "USA");
  EXPECT_EQ(Var(page().zone_var()), "UTC+06:30");
  EXPECT_EQ(Var(page().sync_var()), "1");
  EXPECT_TRUE(Enabled(page().zone_menu()));
  EXPECT_TRUE(Enabled(page().sync_box()));

  Choose(page().dst_menu(), "Off");
  Choose(page().zone_menu(), "UTC-04:30");
  Invoke(page().sync_box());
  ASSERT_EQ(Var(page().sync_var()), "0");

  Next();
  ASSERT_EQ(app_->visible, 3);
  EXPECT_FALSE(Mapped(page().path()));
  Prev();
  ASSERT_EQ(app_->visible, 2);
  EXPECT_EQ(Var(page().dst_var()), "Off");
  EXPECT_EQ(Var(page().zone_var()), "UTC-04:30");
  EXPECT_EQ(Var(page().sync_var()), "1");
  EXPECT_TRUE(TakeRequests(14).empty());
}

TEST_F(Page2Gateway, ConfigureSendsThePcClockAndTheChoices) {
  Enter();
  TakeRequests();
  pc_ = sunday_;
  Invoke(page().set_button());
  EXPECT_EQ(TakeRequests(14),
            std::vector<std::string>{
                R"({"cmd": 14, "arg": {"rtc_value": "2024-01-07T10:00:00", "rtc_weekday": 6, )"
                R"("rtc_dst": 2, "time_zone": 390, "sync_clock_with_cloud": true}})"});

  pc_ = monday_;
  Choose(page().dst_menu(), "Pacific");
  Choose(page().zone_menu(), "UTC-12:00");
  Invoke(page().sync_box());
  Invoke(page().set_button());
  EXPECT_EQ(TakeRequests(14),
            std::vector<std::string>{
                R"({"cmd": 14, "arg": {"rtc_value": "2024-01-08T23:59:59", "rtc_weekday": 0, )"
                R"("rtc_dst": 3, "time_zone": -720, "sync_clock_with_cloud": false}})"});
  EXPECT_TRUE(console_.empty());
}

TEST_F(Page2Gateway, ClockRunsOnGatewayTimeUntilConfigureThenOnPcTime) {
  Enter();
  const std::int64_t delta = app_->snap().deltatime.value();
  // The offset was read against the pinned PC clock: the gateway's own time
  // shows, give or take the second the read may have crossed.
  EXPECT_LE(std::llabs(static_cast<long long>(pc_.load() + delta - gateway_start_)), 2);
  EXPECT_EQ(ClockText(), Shown(pc_.load() + delta));

  pc_ += 1;
  ASSERT_TRUE(PumpUntil([&] { return ClockText() == Shown(pc_.load() + delta); }));

  Invoke(page().set_button());
  EXPECT_EQ(app_->snap().deltatime, 0);
  pc_ += 1;
  ASSERT_TRUE(PumpUntil([&] { return ClockText() == Shown(pc_.load()); }));

  // Hidden, the clock stands still however the PC's time moves on.
  Next();
  ASSERT_EQ(app_->visible, 3);
  const std::string frozen = ClockText();
  pc_ += 5;
  PumpFor(kTestPeriods.clock * 5);
  EXPECT_EQ(ClockText(), frozen);

  // Shown again, it is current at once.
  Prev();
  ASSERT_EQ(app_->visible, 2);
  EXPECT_EQ(ClockText(), Shown(pc_.load()));
}

/// A gateway reporting a zone the menu does not list, and a daylight-saving
/// rule: command 14 sends the zone back as it came, but only a rule the
/// gateway knows (0 to 3), whatever it reported.
struct DstCase {
  Json reported;
  const char* shown;  // the DST menu after the first showing
  int sent;
};
// The rule as reported, so that the test's name is the same in every build.
void PrintTo(const DstCase& c, std::ostream* os) { *os << c.reported.dump(); }

class Page2Unlisted : public Page2Fixture, public ::testing::WithParamInterface<DstCase> {
 protected:
  void EditState(Json& state) override {
    state["clock"]["time_zone"] = 317;
    state["clock"]["rtc_dst"] = GetParam().reported;
  }
};

TEST_P(Page2Unlisted, SendsTheZoneBackAndOnlyAKnownRule) {
  Enter();
  EXPECT_EQ(Var(page().dst_var()), GetParam().shown);
  EXPECT_EQ(Var(page().zone_var()), "UTC+05:17");
  TakeRequests();
  pc_ = sunday_;
  Invoke(page().set_button());
  EXPECT_EQ(TakeRequests(14),
            std::vector<std::string>{
                R"({"cmd": 14, "arg": {"rtc_value": "2024-01-07T10:00:00", "rtc_weekday": 6, )"
                R"("rtc_dst": )" +
                std::to_string(GetParam().sent) +
                R"(, "time_zone": 317, "sync_clock_with_cloud": false}})"});
}

INSTANTIATE_TEST_SUITE_P(Rules, Page2Unlisted,
                         ::testing::Values(DstCase{7, "", 0}, DstCase{4, "", 0}, DstCase{-1, "", 0},
                                           DstCase{"x", "", 0}, DstCase{3, "Pacific", 3},
                                           DstCase{"1", "Eu", 1}));

class Page2NoTimeZone : public Page2Fixture {
 protected:
  std::string StateFile() const override { return "no-timezone.json"; }
};

TEST_F(Page2NoTimeZone, DisablesZoneAndSyncAndSendsNoZone) {
  Enter();
  EXPECT_FALSE(Enabled(page().zone_menu()));
  EXPECT_FALSE(Enabled(page().sync_box()));
  EXPECT_TRUE(Enabled(page().dst_menu()));
  EXPECT_EQ(Var(page().dst_var()), "Off");
  EXPECT_EQ(Var(page().zone_var()), "");

  Choose(page().dst_menu(), "Eu");
  TakeRequests();
  pc_ = sunday_;
  Invoke(page().set_button());
  EXPECT_EQ(TakeRequests(14),
            std::vector<std::string>{
                R"({"cmd": 14, "arg": {"rtc_value": "2024-01-07T10:00:00", "rtc_weekday": 6, )"
                R"("rtc_dst": 1, "sync_clock_with_cloud": false}})"});

  Next();
  Prev();
  ASSERT_EQ(app_->visible, 2);
  EXPECT_FALSE(Enabled(page().zone_menu()));
  EXPECT_FALSE(Enabled(page().sync_box()));
}

}  // namespace
}  // namespace nivar::testing

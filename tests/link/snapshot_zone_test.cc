// The clock reading in a time zone of the test's own: the hour that the end
// of daylight saving repeats. Linux only: it names the zone from the zone
// database through TZ, which Windows' C library does not read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "link/snapshot.h"

namespace nivar {
namespace {

/// Sets the process's time zone for one test and puts the old one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(ReadTime, NoOffsetInTheHourThatTheEndOfDaylightSavingRepeats) {
  // In Rome the clocks go back from 03:00 to 02:00 on 25 October 2026, so
  // 02:30 local time happens twice: at 00:30 and at 01:30 UTC.
  const ScopedTimeZone rome("Europe/Rome");
  constexpr std::time_t kFirst0230 = 1792888200;   // 2026-10-25T00:30:00Z
  constexpr std::time_t kSecond0230 = 1792891800;  // 2026-10-25T01:30:00Z
  for (const std::time_t pc : {kFirst0230, kSecond0230}) {
    std::tm local{};
    localtime_r(&pc, &local);
    ASSERT_EQ(local.tm_hour, 2);
    ASSERT_EQ(local.tm_min, 30);
    DeviceSnapshot snap;
    snap.Jcmd13Ln = R"({"cmd": 13, "arg": {"rtc_value": "2026-10-25T02:30:00"}})";
    ASSERT_TRUE(ReadTime(snap, [pc] { return pc; }));
    EXPECT_EQ(snap.deltatime, 0) << pc;
    // The gateway a minute ahead stays a minute ahead.
    snap.Jcmd13Ln = R"({"cmd": 13, "arg": {"rtc_value": "2026-10-25T02:31:00"}})";
    ASSERT_TRUE(ReadTime(snap, [pc] { return pc; }));
    EXPECT_EQ(snap.deltatime, 60) << pc;
  }
}

}  // namespace
}  // namespace nivar

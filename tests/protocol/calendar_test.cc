// UTC fields and back, the same on every platform, and the PC zone's offset.

#include "protocol/calendar.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/scoped_env.h"

namespace nivar {
namespace {

TEST(Calendar, UtcFieldsBothWays) {
  struct Case {
    std::time_t t;
    int year, month, day, hour, minute, second, weekday, yday;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 4, 0},
      {-1, 1969, 12, 31, 23, 59, 59, 3, 364},  // Windows' gmtime refuses it
      {1797362084, 2026, 12, 15, 19, 14, 44, 2, 348},
      {951782400, 2000, 2, 29, 0, 0, 0, 2, 59},
      {4102444799, 2099, 12, 31, 23, 59, 59, 4, 364},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    std::tm tm{};
    ASSERT_TRUE(UtcFieldsOf(c.t, tm));
    EXPECT_EQ(tm.tm_year + 1900, c.year);
    EXPECT_EQ(tm.tm_mon + 1, c.month);
    EXPECT_EQ(tm.tm_mday, c.day);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, c.minute);
    EXPECT_EQ(tm.tm_sec, c.second);
    EXPECT_EQ(tm.tm_wday, c.weekday);
    EXPECT_EQ(tm.tm_yday, c.yday);
    EXPECT_EQ(SecondsOfUtcFields(tm), c.t);
  }
}

TEST(Calendar, FieldsOutOfRangeCarryOverAsTimegmDoes) {
  struct Case {
    int year, month0, day, hour, minute, second;
    std::time_t want;
  };
  const Case cases[] = {
      {2026, 12, 1, 0, 0, 0, 1798761600},  // month 13: January 2027
      {2026, -1, 1, 0, 0, 0, 1764547200},  // month 0 of 2026: December 2025
      {2026, 2, 0, 0, 0, 0, 1772236800},   // 0 March: 28 February
      {2024, 1, 30, 0, 0, 0, 1709251200},  // 30 February 2024: 1 March
      {2026, 0, 1, 24, 0, 0, 1767312000},  // hour 24: the next day
      {2026, 0, 1, 0, 0, -1, 1767225599},  // a second before the year
  };
  for (const Case& c : cases) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month0;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    SCOPED_TRACE(c.want);
    EXPECT_EQ(SecondsOfUtcFields(tm), c.want);
    std::tm back{};
    ASSERT_TRUE(UtcFieldsOf(c.want, back));
    EXPECT_EQ(tm.tm_mday, back.tm_mday);  // brought into range
    EXPECT_EQ(tm.tm_wday, back.tm_wday);
  }
}

TEST(Calendar, TheZonesOffsetIncludesDaylightSaving) {
  // A short zone form both C runtimes read: an hour east of UTC, with a
  // daylight-saving name (US dates on Windows, POSIX's default on Linux:
  // both put mid-July in summer time and mid-January outside it).
  const testing::ScopedTimeZone zone("CET-1CEST");
  EXPECT_EQ(UtcOffsetAt(1768478400), 3600);  // 2026-01-15T12:00:00Z
  EXPECT_EQ(UtcOffsetAt(1784116800), 7200);  // 2026-07-15T12:00:00Z
  const testing::ScopedTimeZone utc("UTC0");
  EXPECT_EQ(UtcOffsetAt(1784116800), 0);
}

TEST(Calendar, TheZonesNameFollowsDaylightSaving) {
  const testing::ScopedTimeZone zone("CET-1CEST");
  // Whether mid-July is summer time is the offset's test above: wine's
  // runtime, once it has run without TZ, no longer finds summer time in a
  // TZ rule. The name follows what the breakdown says.
  for (const std::time_t t : {1768478400, 1784116800}) {  // mid-January, mid-July 2026
    std::tm local{};
    ASSERT_TRUE(LocalFieldsOf(t, local));
    EXPECT_EQ(ZoneNameOf(local), local.tm_isdst > 0 ? "CEST" : "CET") << t;
  }
}

}  // namespace
}  // namespace nivar

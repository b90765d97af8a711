// The gateway's time text, read under both field widths and written back.

#include "protocol/gateway_time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "support/local_time.h"

namespace nivar {
namespace {

using testing::LocalTime;

TEST(ParseGatewayTime, TheEdgesOfTheText) {
  struct Case {
    const char* text;
    std::optional<std::time_t> one_or_two;  // TimeFieldWidth::kOneOrTwo
    std::optional<std::time_t> two;         // TimeFieldWidth::kTwo
  };
  const std::optional<std::time_t> no;
  const auto noon = LocalTime(2026, 6, 10, 12, 0, 0);
  const Case cases[] = {
      {"2026-06-10T12:00:00", noon, noon},
      {"2026-6-10T12:0:0", noon, no},  // one digit: the pattern takes it
      {"2024-02-29T08:05:00", LocalTime(2024, 2, 29, 8, 5, 0), LocalTime(2024, 2, 29, 8, 5, 0)},
      {"2026-02-29T08:05:00", no, no},  // not a leap year
      {"2026-02-30T08:05:00", no, no},
      {"2026-04-31T08:05:00", no, no},
      {"2026-13-01T08:05:00", no, no},
      {"2026-00-01T08:05:00", no, no},
      {"2026-01-00T08:05:00", no, no},
      {"2026-01-01T24:00:00", no, no},
      {"2026-01-01T10:60:00", no, no},
      {"2026-01-01T10:00:60", LocalTime(2026, 1, 1, 10, 1, 0), LocalTime(2026, 1, 1, 10, 1, 0)},
      {"2026-01-01T10:00:62", no, no},
      {"2026-001-01T08:05:00", no, no},
      {"226-01-01T08:05:00", no, no},
      {"20260-01-01T08:05:00", no, no},
      {" 2026-06-10T12:00:00", no, no},
      {"2026-06-10T12:00:00 ", no, no},
      {"2026-06-10 12:00:00", no, no},
      {"2026-06-10T12:00:00Z", no, no},
      {"2026-06-10T12:00", no, no},
      {"2026-06-10T+2:00:00", no, no},
      {"2026-06-10T 2:00:00", no, no},  // strptime would skip the blank
      {"2026-06-10T\xc2\xa0"
       "2:00:00",
       no, no},
      {"", no, no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseGatewayTime(c.text), c.one_or_two);
    EXPECT_EQ(ParseGatewayTime(c.text, TimeFieldWidth::kTwo), c.two);
  }
}

TEST(ParseUtcStamp, ReadsOnlyTheWizardsOwnStamps) {
  const std::optional<std::time_t> no;
  const std::pair<const char*, std::optional<std::time_t>> cases[] = {
      {"2026-12-15T19:14:44Z", 1797362084}, {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T00:00:00Z", 1709164800}, {"2026-02-29T00:00:00Z", no},
      {"2026-12-15T19:14:44", no},  // no zone: a gateway's local time
      {"2026-12-15T19:14:44z", no},         {"2026-12-15T19:14:44Z ", no},
      {"2026-12-5T19:14:44Z", no},  // one digit: not as the wizard writes it
      {"2026-12-15 19:14:44Z", no},         {"", no},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseUtcStamp(text), want);
  }
}

TEST(ParseGatewayTime, ReadsTheSameUnderAnyLocale) {
  // The PC's locale may class other bytes as blanks or digits; the text is
  // read the same whatever it says.
  const char* const before = std::setlocale(LC_ALL, nullptr);
  const std::string saved = before ? before : "C";
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(ParseGatewayTime("2026-06-10T12:00:00"), LocalTime(2026, 6, 10, 12, 0, 0));
  EXPECT_EQ(ParseGatewayTime("2026-06-10T\v2:00:00"), std::nullopt);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(GatewayTimeText, WritesWhatParseGatewayTimeReads) {
  for (const char* text : {"2026-06-10T12:00:00", "2024-02-29T23:59:59", "2027-01-01T00:00:00"}) {
    const auto t = ParseGatewayTime(text, TimeFieldWidth::kTwo);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(GatewayTimeText(*t), text);
  }
}

TEST(GatewayWeekday, CountsFromMonday) {
  EXPECT_EQ(GatewayWeekday(LocalTime(2024, 1, 1, 12, 0, 0)), 0);  // a Monday
  EXPECT_EQ(GatewayWeekday(LocalTime(2024, 1, 6, 12, 0, 0)), 5);
  EXPECT_EQ(GatewayWeekday(LocalTime(2024, 1, 7, 12, 0, 0)), 6);  // a Sunday
}

}  // namespace
}  // namespace nivar

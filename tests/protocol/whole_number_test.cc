// Whole numbers as the installer types them, read the same under any
// locale.

#include "protocol/whole_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <optional>
#include <string>

namespace nivar {
namespace {

constexpr std::nullopt_t no = std::nullopt;

struct Case {
  const char* text;
  std::optional<std::int64_t> whole;    // ParseWhole
  std::optional<std::uint64_t> digits;  // ParseDigits
};

const Case kCases[] = {
    {"42", 42, 42},
    {"0042", 42, 42},
    {"0", 0, 0},
    {"-0", 0, no},
    {"+7", 7, no},
    {"-7", -7, no},
    {" \t42\r\n", 42, no},
    {"\v\f42", 42, no},
    {"4 2", no, no},
    {"- 7", no, no},
    {"+-7", no, no},
    {"--7", no, no},
    {"", no, no},
    {" ", no, no},
    {"+", no, no},
    {"4.0", no, no},
    {"0x10", no, no},
    {"1e3", no, no},
    {"9223372036854775807", INT64_MAX, 9223372036854775807ULL},
    {"9223372036854775808", no, 9223372036854775808ULL},
    {"-9223372036854775808", INT64_MIN, no},
    {"-9223372036854775809", no, no},
    {"18446744073709551616", no, no},
    // Blanks and digits of other scripts are not ASCII ones.
    {"\xc2\xa0"
     "42",
     no, no},
    {"42\xc2\xa0", no, no},
    {"\xe3\x80\x80"
     "42",
     no, no},
    {"\xef\xbc\x94\xef\xbc\x92", no, no},  // full-width "42"
    {"\xa0"
     "42",
     no, no},  // Latin-1 no-break space
};

void ExpectCases() {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseWhole(c.text), c.whole);
    EXPECT_EQ(ParseDigits(c.text), c.digits);
  }
}

TEST(WholeNumber, TheEdgesOfATypedNumber) { ExpectCases(); }

TEST(WholeNumber, ReadsTheSameUnderAnyLocale) {
  // A locale may class other bytes as blanks (a Latin-1 one: 0xA0); the
  // entries read the same whatever the PC's locale says.
  const char* const before = std::setlocale(LC_ALL, nullptr);
  const std::string saved = before ? before : "C";
  for (const char* locale : {"", "C.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    SCOPED_TRACE(locale);
    ExpectCases();
  }
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace nivar

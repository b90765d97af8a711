// IPv4 text to number and back, under the wizard's and the simulated
// gateway's rules for leading zeros.

#include "protocol/ipv4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace nivar {
namespace {

// Sends dotted-quad text through ReadIPv4 under both digit limits and through validate_ip, then
// checks the way back with DottedQuad and the comparison by SameAddress. One table drives the
// reading, so a row states all three answers for one text. The constant here shortens the rows
// that expect no address.
constexpr std::nullopt_t no = std::nullopt;

TEST(ReadIPv4, TheEdgesOfADottedQuad) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> any;       // OctetDigits::kAny
    // Leading zeros count towards the limit: 010 has three digits and reads as 10, while 0010 has
    // four and gives nothing, though its value is the same.
    std::optional<std::uint32_t> at_most3;  // OctetDigits::kAtMostThree
    bool valid;                             // validate_ip
  };
  const Case cases[] = {
      {"192.168.1.50", 0xC0A80132, 0xC0A80132, true},
      {"255.255.255.255", 0xFFFFFFFF, 0xFFFFFFFF, true},
      {"0.0.0.0", 0, 0, false},  // reads, but names no host
      {"0.0.0.1", 1, 1, true},
      {"256.1.1.1", no, no, false},
      {"1.1.1.256", no, no, false},
      {"010.0.0.1", 0x0A000001, 0x0A000001, true},
      {"0010.0.0.1", 0x0A000001, no, true},  // the wizard takes any leading zeros
      {"00000000000000000001.2.3.4", 0x01020304, no, true},
      {"1.2.3", no, no, false},
      {"1.2.3.4.5", no, no, false},
      {"1.2.3.4.", no, no, false},
      {".1.2.3.4", no, no, false},
      {"1..2.3", no, no, false},
      {"", no, no, false},
      {" 1.2.3.4", no, no, false},
      {"1.2.3.4 ", no, no, false},
      {"1. 2.3.4", no, no, false},
      {"+1.2.3.4", no, no, false},
      {"-1.2.3.4", no, no, false},
      {"1.2.3.4:80", no, no, false},
      {"0x1.2.3.4", no, no, false},
      {"１.2.3.4", no, no, false},  // a full-width digit is no digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadIPv4(c.text), c.any);
    EXPECT_EQ(ReadIPv4(c.text, OctetDigits::kAtMostThree), c.at_most3);
    EXPECT_EQ(validate_ip(c.text), c.valid);
  }
}

TEST(DottedQuad, WritesWhatReadIPv4ReadsWithoutLeadingZeros) {
  EXPECT_EQ(DottedQuad(0), "0.0.0.0");
  EXPECT_EQ(DottedQuad(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(DottedQuad(*ReadIPv4("010.001.000.9")), "10.1.0.9");
  for (std::uint32_t packed : {0x01020304u, 0xC0A80132u, 0x0A000001u, 0x80000000u})
    EXPECT_EQ(ReadIPv4(DottedQuad(packed)), packed);
}

// Two addresses that read are equal by number. A trailing blank makes one side unreadable, so the
// texts themselves are compared and differ.
TEST(SameAddress, AsNumbersWhenBothRead) {
  EXPECT_TRUE(SameAddress("010.0.0.1", "10.0.0.1"));
  EXPECT_FALSE(SameAddress("10.0.0.1", "10.0.0.2"));
  EXPECT_TRUE(SameAddress("not an address", "not an address"));
  EXPECT_FALSE(SameAddress("10.0.0.1 ", "10.0.0.1"));
}

}  // namespace
}  // namespace nivar

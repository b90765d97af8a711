// Which addresses an announcer may speak for: only one this machine holds,
// told apart from text that is no address at all. Nothing is sent.

#include "mdns/interfaces.h"

#include <gtest/gtest.h>

namespace nivar::mdns {
namespace {

TEST(AddressHereTest, TakesOnlyAnAddressThisMachineHolds) {
  struct Case {
    const char* dotted;
    std::optional<std::uint32_t> address;
    const char* why_starts;  // when refused
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001, ""},
      // A documentation address (TEST-NET-1), which no machine holds.
      {"192.0.2.1", std::nullopt, "192.0.2.1 is not an address here"},
      {"0.0.0.0", std::nullopt, "\"0.0.0.0\" is not an IPv4 address of one interface"},
      {"127.0.0", std::nullopt, "\"127.0.0\" is not an IPv4 address of one interface"},
      {"localhost", std::nullopt, "\"localhost\" is not an IPv4 address of one interface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dotted);
    std::string why;
    EXPECT_EQ(AddressHere(c.dotted, &why), c.address) << why;
    if (!c.address) {
      EXPECT_EQ(why.rfind(c.why_starts, 0), 0u) << why;
    }
  }
}

}  // namespace
}  // namespace nivar::mdns

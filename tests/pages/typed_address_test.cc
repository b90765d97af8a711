// An address typed on the selection page: a dotted quad with an optional
// port, as the link takes it, or nothing.

#include "pages/typed_address.h"

#include <gtest/gtest.h>

namespace nivar {
namespace {

TEST(TypedAddressTest, DottedQuadWithAnOptionalPort) {
  struct Case {
    const char* typed;
    const char* address;  // nullptr: refused
  };
  const Case cases[] = {
      {"192.168.1.10", "192.168.1.10"},
      {" 192.168.1.10 ", "192.168.1.10"},
      {"192.168.1.10:8080", "192.168.1.10:8080"},
      {"10.0.0.1:1", "10.0.0.1:1"},
      {"10.0.0.1:65535", "10.0.0.1:65535"},
      {"010.000.000.001", "10.0.0.1"},  // leading zeros dropped for the link
      {"10.0.0.1:0", nullptr},
      {"10.0.0.1:65536", nullptr},
      {"10.0.0.1:", nullptr},
      {"10.0.0.1:80x", nullptr},
      {"10.0.0.1:-80", nullptr},
      {"10.0.0.1:99999999999", nullptr},
      {"256.0.0.1", nullptr},
      {"0.0.0.0", nullptr},
      {"10.0.0", nullptr},
      {"gateway.local", nullptr},
      {"10.0.0.1/websocket", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto parsed = ParseTypedAddress(c.typed);
    if (c.address == nullptr) {
      EXPECT_FALSE(parsed) << *parsed;
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, c.address);
    }
  }
}

}  // namespace
}  // namespace nivar

// The gateway's state from the replies of the initial reads (as a backup
// keeps them), and the address arithmetic the checks rely on.

#include "apply/gateway_state.h"

#include <gtest/gtest.h>

#include "example_gateway.h"
#include "protocol/ipv4.h"

namespace nivar::testing {
namespace {

// Checks one value from each part of the state, then the two ways Modbus can be absent: a reply to
// command 36 without settings, and no such reply. Neither is an error; the state comes back with
// an empty `modbus`.
TEST(StateFromReplies, ReadsTheControllersAndSettings) {
  auto model = LoadModel("small.json");
  auto replies = StartupReplies(model);
  std::string err;
  auto state = StateFromReplies(replies, &err);
  ASSERT_TRUE(state) << err;
  EXPECT_EQ(state->controllers.size(), 11u);
  // An IPv4 address packed into one number: 3232235876 is 0xC0A80164, that is 192.168.1.100. It
  // exceeds a signed 32-bit integer, so the port needs a 64-bit type.
  EXPECT_EQ(state->controllers[10]["com_port"], 3232235876LL);
  EXPECT_EQ(state->network["ip_addr"], "192.168.1.50");
  EXPECT_EQ(state->clock["time_zone"], 60);
  ASSERT_TRUE(state->modbus);
  EXPECT_EQ((*state->modbus)["modbus_rtu"]["baud_rate"], 9600);

  // A gateway without Modbus answers command 36 with no settings.
  auto plain = LoadModel("no-modbus.json");
  state = StateFromReplies(StartupReplies(plain), &err);
  ASSERT_TRUE(state) << err;
  EXPECT_FALSE(state->modbus);
  // These are still the replies of small.json, which does have Modbus, so the empty result can
  // come only from the erased reply.
  replies.erase(36);
  EXPECT_FALSE(StateFromReplies(replies, &err)->modbus);
}

// Spoils one reply at a time and expects an error naming it. An empty controller list counts as
// unreadable, not as a gateway with no controllers.
TEST(StateFromReplies, SaysWhichReplyIsMissingOrUnreadable) {
  auto model = LoadModel("small.json");
  const auto replies = StartupReplies(model);
  struct Case {
    int cmd;
    std::optional<std::string> text;  // nullopt: missing
    std::string err;
  };
  const Case cases[] = {
      {11, std::nullopt, "the controller list (command 11) is missing"},
      {11, R"({"cmd":11,"arg":{"controllers":[]}})",
       "the controller list cannot be read: controller message 0 "
       "has no controller"},
      {21, std::nullopt, "the network settings (command 21) is missing"},
      {21, "garbage", "the network settings cannot be read: reply is not JSON: "},
      {13, R"({"cmd":13,"arg":5})", "the clock cannot be read: reply \"arg\" is not an object"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one spoiled reply does not carry over into the next.
    auto spoiled = replies;
    if (c.text) {
      spoiled[c.cmd] = *c.text;
    } else {
      spoiled.erase(c.cmd);
    }
    std::string err;
    EXPECT_FALSE(StateFromReplies(spoiled, &err));
    // Compares only the beginning, because the "not JSON" message goes on after the colon with
    // text the table does not fix.
    EXPECT_EQ(err.substr(0, c.err.size()), c.err);
  }
}

TEST(Ipv4, ReadsDottedQuadsAndMasks) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> packed;
  };
  const Case cases[] = {
      {"192.168.1.50", 0xC0A80132},
      {"010.0.0.1", 0x0A000001},
      {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFF},
      {"256.0.0.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {"1..3.4", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"00000000001.2.3.4", 0x01020304},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadIPv4(c.text), c.packed) << c.text;
  EXPECT_EQ(DottedQuad(0xC0A80132), "192.168.1.50");
  EXPECT_TRUE(IsContiguousMask(0xFFFFFF00));
  EXPECT_TRUE(IsContiguousMask(0xFFFFFFFF));
  // A mask must be ones from the top bit down, then zeros: this one has a gap, the next starts
  // with zeros.
  EXPECT_FALSE(IsContiguousMask(0xFF00FF00));
  EXPECT_FALSE(IsContiguousMask(0x00FFFFFF));
  EXPECT_TRUE(SameAddress("10.0.0.1", "010.000.000.001"));
  // Text that is no address must not pass for 0.0.0.0.
  EXPECT_FALSE(SameAddress("", "0.0.0.0"));
}

}  // namespace
}  // namespace nivar::testing

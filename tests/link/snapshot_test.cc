// Parsing the initial replies into the device snapshot.

#include "link/snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace nivar {
namespace {

// Holds one set of raw reply texts that ReadDevice accepts whole. A test spoils one text and calls
// ReadDevice again, so a failure can only come from that reply.
struct Snapshot : ::testing::Test {
  DeviceSnapshot snap;
  std::vector<std::string> fatal;
  // Records the message and returns, so the FatalError that the tests expect is thrown by
  // ReadDevice after the hook has run.
  FatalHook hook = [this](const std::string& m) { fatal.push_back(m); };
  // The PC reads 11:00:00 on the day the gateway reads 12:00:00.
  Clock pc = [] { return *ParseGatewayTime("2026-06-10T11:00:00"); };

  // Rewrites only the raw texts: values parsed earlier and the recorded fatal messages stay. A
  // test may call it again to undo a spoiled reply.
  void SetUp() override {
    snap.Jcmd10Ln = R"({"cmd": 10, "arg": {"reset_time": "2026-06-01T08:05:00", "build": "B7"}})"
                    "\n";
    // In a raw string the backslash reaches the JSON parser, which has to turn the escape into the
    // UTF-8 "Café" that the tests compare with.
    snap.Jcmd19Ln = R"({"cmd": 19, "arg": {"plant_name": "Caf\u00e9", "plant_password": "p"}})"
                    "\n";
    snap.Jcmd11FullLn =
        R"({"cmd": 11, "arg": {"chunk_num": 1, "controllers": [{"unit_name": "a", "com_port": 2}]}})"
        "\n";
    snap.Jcmd21Ln = R"({"cmd": 21, "arg": {"ip_addr": "10.0.0.2", "dns": ["a", "b"]}})"
                    "\n";
    snap.Jcmd13Ln = R"({"cmd": 13, "arg": {"rtc_value": "2026-06-10T12:00:00", "rtc_dst": 1}})"
                    "\n";
    snap.Jcmd26Ln = R"({"cmd": 26, "arg": {"mqtt_send_all_reg": 1}})"
                    "\n";
  }
};

TEST_F(Snapshot, ParsesEveryReply) {
  EXPECT_TRUE(ReadDevice(snap, hook, pc));
  EXPECT_TRUE(fatal.empty());
  EXPECT_EQ(snap.Jcmd19["plant_name"], "Café");
  EXPECT_EQ(snap.Jcmd10["build"], "B7");
  EXPECT_EQ(snap.Jcmd21["dns"][1], "b");
  EXPECT_EQ(snap.Jcmd26["mqtt_send_all_reg"], 1);
  EXPECT_EQ(snap.Jcmd13["rtc_dst"], 1);
  // Gateway minus PC, in seconds: 12:00:00 less 11:00:00 is 3600, positive when the gateway is
  // ahead.
  EXPECT_EQ(snap.deltatime, 3600);
  // Groups are looked up by com_port and hold positions in the list: the one controller has
  // com_port 2 and position 0.
  EXPECT_EQ(snap.Jcmd11Full.get()->groups[2], std::vector<std::size_t>{0});
}

TEST_F(Snapshot, EmptyPlantReplyMeansNotConnected) {
  ASSERT_TRUE(ReadDevice(snap, hook, pc));
  const Json before = snap.Jcmd19;
  // Compared as a pointer below, so the same list object must still be held, not merely an equal
  // one.
  const auto list = snap.Jcmd11Full.get();
  snap.Jcmd19Ln.clear();
  // Unreadable firmware text is fatal on its own; here the empty plant reply must win, giving
  // false with no hook call and no throw.
  snap.Jcmd10Ln = "garbage";
  EXPECT_FALSE(ReadDevice(snap, hook, pc));
  EXPECT_TRUE(fatal.empty());
  EXPECT_EQ(snap.Jcmd19, before);
  EXPECT_EQ(snap.Jcmd11Full.get(), list);
}

// Before the hook, the caller learns which reply it was, for the installer.
TEST_F(Snapshot, UnreadableRepliesAreFatalError2) {
  struct Case {
    std::string DeviceSnapshot::*member;
    std::string text;
    std::string why;
  };
  // Each row breaks a reply in its own way: empty, not JSON, no "arg", an "arg" that is not an
  // object, a name holding "}}", no "rtc_value", and times with a fraction or a zone. An empty
  // text is fatal for command 10, while for command 19 it means not connected.
  const Case cases[] = {
      {&DeviceSnapshot::Jcmd10Ln, "", "its firmware information could not be read"},
      {&DeviceSnapshot::Jcmd19Ln, "not json", "its plant information could not be read"},
      {&DeviceSnapshot::Jcmd21Ln, R"({"response": 0})", "its network settings could not be read"},
      {&DeviceSnapshot::Jcmd26Ln, R"({"arg": [1]})", "its data-sending settings could not be read"},
      {&DeviceSnapshot::Jcmd11FullLn, R"({"arg": {"controllers": [{"unit_name": "x}}"}]}})",
       "its controller list could not be read"},
      {&DeviceSnapshot::Jcmd13Ln, R"({"arg": {"rtc_dst": 1}})", "its clock could not be read"},
      {&DeviceSnapshot::Jcmd13Ln, R"({"arg": {"rtc_value": "2026-06-10T12:00:00.5"}})",
       "its clock could not be read"},
      {&DeviceSnapshot::Jcmd13Ln, R"({"arg": {"rtc_value": "2026-06-10T12:00:00Z"}})",
       "its clock could not be read"},
  };
  const ConsoleSink quiet = [](const std::string&) {};
  for (const Case& c : cases) {
    // Without this the reply spoiled by the previous row would still be bad, and the reason
    // reported could be that row's.
    SetUp();
    fatal.clear();
    snap.*c.member = c.text;
    std::string why;
    std::string why_at_hook;
    const FatalHook noting = [&](const std::string& m) {
      // Copies the reason while the hook runs; looking at it only after the throw would not show
      // that it was set first.
      why_at_hook = why;
      hook(m);
    };
    EXPECT_THROW(ReadDevice(snap, noting, pc, quiet, &why), FatalError) << c.text;
    EXPECT_EQ(fatal, std::vector<std::string>{"Fatal Error 2"}) << c.text;
    EXPECT_EQ(why_at_hook, c.why) << c.text;
  }
}

TEST_F(Snapshot, AControllerPieceThatDoesNotParseGoesToTheCallersConsole) {
  // Valid JSON as a whole, but the list is cut into pieces at "}}", here inside the name, which
  // leaves a piece with an unclosed string.
  snap.Jcmd11FullLn = R"({"arg": {"controllers": [{"unit_name": "x}}"}]}})"
                      "\n";
  std::vector<std::string> console;
  EXPECT_THROW(
      ReadDevice(snap, hook, pc, [&](const std::string& line) { console.push_back(line); }),
      FatalError);
  // One line only: the piece up to and including the first "}}", without the rest of the text.
  EXPECT_EQ(console, std::vector<std::string>{R"({"arg": {"controllers": [{"unit_name": "x}})"});
  EXPECT_EQ(fatal, std::vector<std::string>{"Fatal Error 2"});
}

TEST(ParseGatewayTime, ReadsTheTextAsItsPatternReadsIt) {
  struct Case {
    const char* text;
    // The same time with every field at full width. Both texts go through ParseGatewayTime, so the
    // expected value holds in whatever time zone the test runs.
    const char* same_as;  // nullptr: refused
  };
  const Case cases[] = {
      {"2024-02-29T23:59:59", "2024-02-29T23:59:59"},
      // One-digit fields are what the pattern reads as well as two.
      {"2023-1-31T8:05:00", "2023-01-31T08:05:00"},
      {"2026-6-1T1:2:3", "2026-06-01T01:02:03"},
      {"2026-06-10T12:00:00.5", nullptr},  // fractional seconds
      {"2026-06-10T12:00:00Z", nullptr},   // a zone suffix
      {"2026-06-10T12:00:00+01:00", nullptr},
      {" 2026-06-10T12:00:00", nullptr},  // text before or after
      {"2026-06-10T12:00:00 ", nullptr},
      {"x2026-06-10T12:00:00", nullptr},
      {"2026-06-10 12:00:00", nullptr},
      {"2026-006-10T12:00:00", nullptr},  // three digits in a field
      {"2026-06-10T012:00:00", nullptr},
      {"26-06-10T12:00:00", nullptr},  // the year has four digits
      {"+026-06-10T12:00:00", nullptr},
      {"2023-02-29T00:00:00", nullptr},  // days that do not exist
      {"2026-04-31T00:00:00", nullptr},
      {"2026-13-10T12:00:00", nullptr},
      {"2026-0-10T12:00:00", nullptr},
      {"2026-06-10T24:00:00", nullptr},
      {"2026-06-10T12:60:00", nullptr},
      {"2026-06-10T12:00", nullptr},
      {"2026-06-10T12:00:", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto t = ParseGatewayTime(c.text);
    if (!c.same_as) {
      EXPECT_FALSE(t) << c.text;
      continue;
    }
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(*t, *ParseGatewayTime(c.same_as)) << c.text;
  }
}

}  // namespace
}  // namespace nivar

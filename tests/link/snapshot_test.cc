// Parsing the initial replies into the device snapshot.

#include <gtest/gtest.h>

#include "link/snapshot.h"

namespace nivar {
namespace {

struct Snapshot : ::testing::Test {
  DeviceSnapshot snap;
  std::vector<std::string> fatal;
  FatalHook hook = [this](const std::string& m) { fatal.push_back(m); };
  // The PC reads 11:00:00 on the day the gateway reads 12:00:00.
  Clock pc = [] { return *ParseGatewayTime("2026-06-10T11:00:00"); };

  void SetUp() override {
    snap.Jcmd10Ln = R"({"cmd": 10, "arg": {"reset_time": "2026-06-01T08:05:00", "build": "B7"}})" "\n";
    snap.Jcmd19Ln = R"({"cmd": 19, "arg": {"plant_name": "Caf\u00e9", "plant_password": "p"}})" "\n";
    snap.Jcmd11FullLn =
        R"({"cmd": 11, "arg": {"chunk_num": 1, "controllers": [{"unit_name": "a", "com_port": 2}]}})" "\n";
    snap.Jcmd21Ln = R"({"cmd": 21, "arg": {"ip_addr": "10.0.0.2", "dns": ["a", "b"]}})" "\n";
    snap.Jcmd13Ln = R"({"cmd": 13, "arg": {"rtc_value": "2026-06-10T12:00:00", "rtc_dst": 1}})" "\n";
    snap.Jcmd26Ln = R"({"cmd": 26, "arg": {"mqtt_send_all_reg": 1}})" "\n";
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
  EXPECT_EQ(snap.deltatime, 3600);
  EXPECT_EQ(snap.Jcmd11Full.get()->groups[2], std::vector<std::size_t>{0});
}

TEST_F(Snapshot, EmptyPlantReplyMeansNotConnected) {
  ASSERT_TRUE(ReadDevice(snap, hook, pc));
  const Json before = snap.Jcmd19;
  const auto list = snap.Jcmd11Full.get();
  snap.Jcmd19Ln.clear();
  snap.Jcmd10Ln = "garbage";
  EXPECT_FALSE(ReadDevice(snap, hook, pc));
  EXPECT_TRUE(fatal.empty());
  EXPECT_EQ(snap.Jcmd19, before);
  EXPECT_EQ(snap.Jcmd11Full.get(), list);
}

TEST_F(Snapshot, UnreadableRepliesAreFatalError2) {
  const std::vector<std::pair<std::string DeviceSnapshot::*, std::string>> cases = {
      {&DeviceSnapshot::Jcmd10Ln, ""},
      {&DeviceSnapshot::Jcmd19Ln, "not json"},
      {&DeviceSnapshot::Jcmd21Ln, R"({"response": 0})"},
      {&DeviceSnapshot::Jcmd26Ln, R"({"arg": [1]})"},
      {&DeviceSnapshot::Jcmd11FullLn, R"({"arg": {"controllers": [{"unit_name": "x}}"}]}})"},
      {&DeviceSnapshot::Jcmd13Ln, R"({"arg": {"rtc_dst": 1}})"},
      {&DeviceSnapshot::Jcmd13Ln, R"({"arg": {"rtc_value": "2026-06-10T12:00:00.5"}})"},
      {&DeviceSnapshot::Jcmd13Ln, R"({"arg": {"rtc_value": "2026-06-10T12:00:00Z"}})"},
  };
  for (const auto& [member, text] : cases) {
    SetUp();
    fatal.clear();
    snap.*member = text;
    EXPECT_THROW(ReadDevice(snap, hook, pc), FatalError) << text;
    EXPECT_EQ(fatal, std::vector<std::string>{"Fatal Error 2"}) << text;
  }
}

TEST(ParseGatewayTime, AcceptsOnlyTheExactPattern) {
  EXPECT_TRUE(ParseGatewayTime("2024-02-29T23:59:59"));
  for (const char* bad : {"2023-02-29T00:00:00", "2026-6-10T12:00:00", "2026-06-10 12:00:00",
                          " 2026-06-10T12:00:00", "2026-06-10T12:00:00 ", "2026-13-10T12:00:00",
                          "2026-06-10T24:00:00", "2026-06-10T12:00", "", "+026-06-10T12:00:00"})
    EXPECT_FALSE(ParseGatewayTime(bad)) << bad;
}

}  // namespace
}  // namespace nivar

// The USB link against the simulated gateway on a real pseudo-terminal: the
// production Asio I/O path, framing, time-outs, retries and the exchange lock.

#include <gtest/gtest.h>

#include <thread>

#include "link/link.h"
#include "link/protocol.h"
#include "link/snapshot.h"
#include "sim/pty_server.h"

namespace nivar {
namespace {

using sim::Faults;

constexpr const char* kGatewayHwid = "USB VID:PID=0483:5740 SER=207A3B6 LOCATION=1-1.4:1.0";

class UsbLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    auto model = sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/small.json", &err);
    ASSERT_TRUE(model) << err;
    model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
    server_ = std::make_unique<sim::PtyServer>(*model_);
    ASSERT_TRUE(server_->Start(&err)) << err;
    const std::string path = server_->pty_path();
    ASSERT_TRUE(link_.ser.InitSerial([path] {
      return std::vector<SerialPortInfo>{{"/dev/ttyS0", "built-in", "n/a"},
                                         {path, "gateway", kGatewayHwid}};
    }));
  }

  std::unique_ptr<sim::GatewayModel> model_;
  std::unique_ptr<sim::PtyServer> server_;
  std::vector<std::string> console_;
  std::vector<std::string> fatal_;
  Link link_{[this](const std::string& m) { fatal_.push_back(m); },
             [this](const std::string& line) { console_.push_back(line); }};
};

TEST(PortSelection, HardwareIdText) {
  EXPECT_EQ(UsbHardwareId(0x28e9, 0x018a, "", "1-2"), "USB VID:PID=28E9:018A LOCATION=1-2");
  EXPECT_EQ(UsbHardwareId(0x0483, 0x5740, "ABC", ""), "USB VID:PID=0483:5740 SER=ABC");
  struct Case {
    const char* hwid;
    bool gateway;
  };
  const Case cases[] = {
      {"USB VID:PID=28E9:018A", true},
      {"USB VID:PID=1234:0483", true},          // in the product id
      {"USB VID:PID=1234:5678 SER=X0483", true},  // in the serial number
      {"USB VID:PID=28e9:018a", false},         // the test is case-sensitive
      {"n/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGatewayPort({"p", "", c.hwid}), c.gateway) << c.hwid;
}

TEST(PortSelection, FirstMatchInNameOrderThenTheNext) {
  std::vector<std::string> console;
  UsbLink ser(nullptr, [&](const std::string& l) { console.push_back(l); });
  // Neither can be opened; the console shows the order in which they were tried.
  EXPECT_FALSE(ser.InitSerial([] {
    return std::vector<SerialPortInfo>{{"/nonexistent/COM7", "", kGatewayHwid},
                                       {"/nonexistent/COM10", "", kGatewayHwid},
                                       {"/nonexistent/COM1", "", "n/a"},
                                       {"/nonexistent/COM3", "", kGatewayHwid}};
  }));
  ASSERT_EQ(console.size(), 3u);
  EXPECT_NE(console[0].find("COM3"), std::string::npos);
  EXPECT_NE(console[1].find("COM7"), std::string::npos);
  EXPECT_NE(console[2].find("COM10"), std::string::npos);
  EXPECT_FALSE(ser.is_open());
  EXPECT_TRUE(PortNameLess("COM9", "COM10"));
  EXPECT_TRUE(PortNameLess("/dev/ttyACM2", "/dev/ttyACM10"));
  EXPECT_FALSE(PortNameLess("COM3", "COM3"));
}

TEST_F(UsbLinkTest, ExchangeFramesRequestAndReturnsSecondLine) {
  const std::string reply = link_.WriteCmd(kCmd19);
  auto arg = ReadArg(reply);
  ASSERT_TRUE(arg) << reply;
  EXPECT_EQ((*arg)["plant_name"], "Café Central");
  EXPECT_EQ(reply.back(), '\n');  // handed on with its line end

  const std::string built = WriteWire(Cmd33("Café Central", "nivar123"));
  link_.WriteCmd(built);
  EXPECT_EQ(server_->requests(), (std::vector<std::string>{std::string(kCmd19), built}));
  EXPECT_TRUE(console_.empty());
}

TEST_F(UsbLinkTest, SilentGatewayGivesEmptyReplyWithoutRetry) {
  Faults f;
  f.silent = true;
  server_->SetFaults(f);
  EXPECT_EQ(link_.WriteCmd(kCmd30), "");
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_TRUE(console_.empty());
  EXPECT_TRUE(fatal_.empty());
}

TEST_F(UsbLinkTest, CutReplyIsReturnedCut) {
  Faults f;
  f.cut = true;
  f.count = 1;
  server_->SetFaults(f);
  const std::string reply = link_.WriteCmd(kCmd19);
  EXPECT_FALSE(reply.empty());
  EXPECT_FALSE(ReadArg(reply));
  EXPECT_EQ(server_->requests().size(), 1u);
  // The next exchange is paired with its own reply, not the rest of the cut one.
  EXPECT_TRUE(ReadArg(link_.WriteCmd(kCmd10)));
}

TEST_F(UsbLinkTest, UndecodableRepliesAreRetriedThenFatal) {
  Faults f;
  f.invalid_utf8 = true;
  f.count = 2;
  server_->SetFaults(f);
  EXPECT_TRUE(ReadArg(link_.WriteCmd(kCmd19)));
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail"}));
  EXPECT_EQ(server_->requests().size(), 3u);

  console_.clear();
  f.count = 3;
  server_->SetFaults(f);
  EXPECT_THROW(link_.WriteCmd(kCmd19), FatalError);
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail", "fail"}));
  EXPECT_EQ(fatal_, std::vector<std::string>{"Fatal Error 1"});
  EXPECT_EQ(server_->requests().size(), 6u);
  // The lock was released on the fatal path.
  EXPECT_TRUE(ReadArg(link_.WriteCmd(kCmd10)));
}

TEST_F(UsbLinkTest, ConcurrentExchangesEachGetTheirOwnReply) {
  Faults f;
  f.delay = std::chrono::milliseconds(2);
  server_->SetFaults(f);
  constexpr int kRounds = 15;
  auto run = [&](std::string_view request, int cmd, int& mismatches) {
    for (int i = 0; i < kRounds; ++i) {
      auto j = ParseReply(link_.WriteCmd(request));
      if (!j || (*j)["cmd"] != cmd) ++mismatches;
    }
  };
  int bad_a = 0, bad_b = 0;
  std::thread a(run, kCmd19, 19, std::ref(bad_a));
  std::thread b(run, kCmd30, 30, std::ref(bad_b));
  a.join();
  b.join();
  EXPECT_EQ(bad_a, 0);
  EXPECT_EQ(bad_b, 0);
  EXPECT_EQ(server_->requests().size(), 2u * kRounds);
  EXPECT_TRUE(console_.empty());
}

TEST_F(UsbLinkTest, InitialReadsFillTheSnapshot) {
  DeviceSnapshot snap;
  bool prev_disabled = false;
  ReadDeviceUSB(link_.ser, snap, [&](const std::string& m) { fatal_.push_back(m); },
                [&] { prev_disabled = true; });
  EXPECT_TRUE(prev_disabled);
  EXPECT_TRUE(fatal_.empty());
  EXPECT_EQ(server_->requests(),
            (std::vector<std::string>{std::string(kCmd10), std::string(kCmd19), std::string(kCmd11),
                                      std::string(kCmd21), std::string(kCmd13), std::string(kCmd26)}));
  EXPECT_EQ(snap.Jcmd19["plant_name"], "Café Central");
  ASSERT_TRUE(snap.deltatime);
  EXPECT_LE(std::abs(*snap.deltatime), 2);  // the small gateway's clock runs with the PC's
  EXPECT_EQ(snap.Jcmd11Full.get()->records.size(), model_->state()["controllers"].size());
}

TEST_F(UsbLinkTest, UnreadableInitialReplyIsFatalError2) {
  Faults f;
  f.garbage = true;
  f.commands = {21};
  server_->SetFaults(f);
  DeviceSnapshot snap;
  EXPECT_THROW(ReadDeviceUSB(link_.ser, snap, [&](const std::string& m) { fatal_.push_back(m); }),
               FatalError);
  EXPECT_EQ(fatal_, std::vector<std::string>{"Fatal Error 2"});
}

TEST(WriteCmd, WithoutAnOpenPortUsesTheNetworkOrFailsClearly) {
  Link link;
  EXPECT_THROW(link.WriteCmd(kCmd19), NoLinkError);
  std::vector<std::string> sent;
  link.set_network([&](std::string_view m) {
    sent.emplace_back(m);
    return std::string(R"({"response": 0})");
  });
  EXPECT_EQ(link.WriteCmd(kCmd30), R"({"response": 0})");
  EXPECT_EQ(sent, std::vector<std::string>{std::string(kCmd30)});
  EXPECT_THROW(link.ser.ReadLineUSB(FrameRequest(kCmd30)), NoLinkError);
}

}  // namespace
}  // namespace nivar

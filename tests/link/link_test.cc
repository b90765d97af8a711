// The link interface over both ways to the simulated gateway: each link says
// which way it is and where the gateway is, its opening sends the start-up
// reads in its own list's order and fills the replies that list names, and
// the exchanges after it go over that way.

#include "link/link.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/snapshot.h"
#include "link/usb_link.h"
#include "link/ws_link.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "protocol/startup_reads.h"
#include "protocol/wire.h"
#include "sim/gateway_model.h"
#include "sim/private_network.h"
#include "sim/pty_server.h"
#include "sim/ws_server.h"

namespace nivar {
namespace {

constexpr const char* kPlantName = "Café Central";  // sim/examples/small.json
constexpr const char* kPassword = "nivar123";

/// One way to the gateway, opened: the link, where the gateway is, and
/// every request the gateway received so far.
struct Opened {
  std::unique_ptr<Link> link;
  std::string address;
  std::function<std::vector<std::string>()> requests;
};

class LinkTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string err;
    auto model =
        sim::GatewayModel::FromFile(std::string(NIVAR_SOURCE_DIR "/sim/examples/small.json"), &err);
    ASSERT_TRUE(model) << err;
    model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
  }

  Opened OpenUsb(DeviceSnapshot& snap) {
    std::string err;
    pty_ = std::make_unique<sim::PtyServer>(*model_);
    EXPECT_TRUE(pty_->Start(&err)) << err;
    auto usb = std::make_unique<UsbLink>([](const std::string& m) { ADD_FAILURE() << m; });
    const std::string path = pty_->pty_path();
    EXPECT_TRUE(usb->InitSerial([path] {
      return std::vector<SerialPortInfo>{{path, "gateway", "USB VID:PID=0483:5740"}};
    }));
    Opened opened{nullptr, path, [this] { return pty_->requests(); }};
    ReadDeviceUSB(*usb, snap, nullptr);
    opened.link = std::move(usb);
    return opened;
  }

  Opened OpenNetwork(DeviceSnapshot& snap) {
    std::string err;
    ws_ = std::make_unique<sim::WsServer>(*model_);
    EXPECT_TRUE(ws_->Start("127.0.0.1", 0, &err)) << err;
    auto ws = std::make_unique<WsLink>();
    Opened opened{nullptr, ws_->host(), [this] {
                    // The login goes first; the start-up reads follow it.
                    auto all = ws_->requests();
                    if (!all.empty()) all.erase(all.begin());
                    return all;
                  }};
    ws->WsDeviceDiscover(WsEndpoint(ws_->host()), kPlantName, kPassword, snap);
    opened.link = std::move(ws);
    return opened;
  }

 protected:
  std::unique_ptr<sim::GatewayModel> model_;
  std::unique_ptr<sim::PtyServer> pty_;
  std::unique_ptr<sim::WsServer> ws_;
};

std::vector<std::string> Messages(std::span<const StartupRead> reads) {
  std::vector<std::string> out;
  for (const StartupRead& read : reads) out.emplace_back(read.message);
  return out;
}

TEST_F(LinkTest, EachWayOpensWithItsStartupReadsThenSendsOverItself) {
  struct Case {
    const char* name;
    Opened (LinkTest::*open)(DeviceSnapshot&);
    std::span<const StartupRead> reads;
    LinkKind kind;
    const char* kind_name;
  };
  const Case cases[] = {
      {"usb", &LinkTest::OpenUsb, kUsbStartupReads, LinkKind::kUsb, "usb"},
      {"network", &LinkTest::OpenNetwork, kNetworkStartupReads, LinkKind::kNetwork, "network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == LinkKind::kNetwork) {
      if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    }
    DeviceSnapshot snap;
    Opened opened = (this->*c.open)(snap);
    ASSERT_TRUE(opened.link);
    Link& link = *opened.link;
    EXPECT_EQ(link.kind(), c.kind);
    EXPECT_EQ(LinkKindName(link.kind()), c.kind_name);
    EXPECT_EQ(link.address(), opened.address);

    // The opening: the list's reads, in its order, and each reply where the
    // list says.
    EXPECT_EQ(opened.requests(), Messages(c.reads));
    for (const StartupRead& read : c.reads) {
      SCOPED_TRACE(read.cmd);
      const std::string& reply = snap.*read.reply;
      if (read.cmd == kControllerListRead.cmd) {
        EXPECT_TRUE(JsonDecodeChunk(reply));
        continue;
      }
      const auto parsed = ParseReply(reply);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->value("cmd", 0), read.cmd);
    }
    ASSERT_TRUE(ReadDevice(snap, [](const std::string& m) { ADD_FAILURE() << m; }));
    EXPECT_EQ(snap.Jcmd19["plant_name"], kPlantName);

    // Then one message at a time, and the controller list afresh.
    EXPECT_TRUE(ParseReply(link.WriteCmd(kCmd30)));
    const auto list = JsonDecodeChunk(link.ReadControllerList());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->records.size(), model_->state()["controllers"].size());
    std::vector<std::string> after = Messages(c.reads);
    after.emplace_back(kCmd30);
    after.emplace_back(kCmd11);
    EXPECT_EQ(opened.requests(), after);
  }
}

}  // namespace
}  // namespace nivar

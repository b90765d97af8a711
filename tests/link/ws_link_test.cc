// The network link against the simulated gateway's WebSocket server, inside
// a network namespace of the test's own.

#include "link/ws_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "link/snapshot.h"
#include "protocol/protocol.h"
#include "sim/gateway_model.h"
#include "sim/ws_server.h"
#include "support/examples.h"
#include "support/loopback.h"
#include "support/wait.h"

namespace nivar {
namespace {

using namespace std::chrono_literals;
using sim::GatewayModel;
using sim::WsFaults;
using sim::WsServer;

constexpr const char* kPlantName = "Café Central";  // sim/examples/small.json
constexpr const char* kPassword = "nivar123";
constexpr std::size_t kSmallControllers = 11;

Json SmallState() {
  std::ifstream in(testing::ExamplePath("small.json"));
  return Json::parse(in);
}

// The small example with only its first `controllers` controllers.
GatewayModel ModelWith(std::size_t controllers) {
  Json state = SmallState();
  Json& list = state["controllers"];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(controllers), list.end());
  std::string err;
  auto model = GatewayModel::FromJson(state, &err);
  if (!model) throw std::runtime_error(err);
  return std::move(*model);
}

// Frames in a joined controller list: each carries its own "chunk_index".
int Frames(const std::string& joined) {
  int n = 0;
  for (std::size_t at = joined.find("\"chunk_index\""); at != std::string::npos;
       at = joined.find("\"chunk_index\"", at + 1))
    ++n;
  return n;
}

class WsLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testing::IsolatedLoopback(); !why.empty()) GTEST_SKIP() << why;
    Serve(kSmallControllers);
  }

  void Serve(std::size_t controllers) {
    if (server_) server_->Stop();
    server_.reset();
    model_ = std::make_unique<GatewayModel>(ModelWith(controllers));
    server_ = std::make_unique<WsServer>(*model_);
    std::string err;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &err)) << err;
  }

  std::string Uri() const { return WsEndpoint(server_->host()); }

  // A link that has logged in, so WsWrite and the list read have an address.
  std::unique_ptr<WsLink> LoggedIn(WsLimits limits = {}) {
    auto link = std::make_unique<WsLink>(limits);
    DeviceSnapshot snap;
    link->WsDeviceDiscover(Uri(), kPlantName, kPassword, snap);
    return link;
  }

  std::unique_ptr<GatewayModel> model_;
  std::unique_ptr<WsServer> server_;
};

TEST_F(WsLinkTest, AcceptedLoginReadsTheSnapshotOnTheLoginConnection) {
  WsLink link;
  DeviceSnapshot snap;
  link.WsDeviceDiscover(Uri(), kPlantName, kPassword, snap);

  EXPECT_EQ(server_->connections(), 1);
  const std::vector<std::string> expected = {WriteWire(Cmd33(kPlantName, kPassword)),
                                             std::string(kCmd13),
                                             std::string(kCmd10),
                                             std::string(kCmd19),
                                             std::string(kCmd21),
                                             std::string(kCmd30),
                                             std::string(kCmd26),
                                             std::string(kCmd11)};
  EXPECT_EQ(server_->requests(), expected);
  EXPECT_EQ(link.globaluri(), Uri());
  EXPECT_EQ(Frames(snap.Jcmd11FullLn), static_cast<int>(kSmallControllers));
  EXPECT_NE(snap.Jcmd30Ln.find("\"response\""), std::string::npos);

  // What the login left is what the snapshot parser reads.
  bool fatal = false;
  ASSERT_TRUE(ReadDevice(snap, [&](const std::string&) { fatal = true; }));
  EXPECT_FALSE(fatal);
  EXPECT_EQ(snap.Jcmd19["plant_name"], kPlantName);
  EXPECT_EQ(snap.Jcmd11Full.get()->records.size(), kSmallControllers);
}

TEST_F(WsLinkTest, ObserverSeesEveryMessageAndFrameOfEveryConnection) {
  WsLink link;
  std::vector<std::string> requests, replies;
  link.set_observer([&](std::string_view direction, std::string_view text) {
    (direction == "request" ? requests : replies).emplace_back(text);
  });
  DeviceSnapshot snap;
  link.WsDeviceDiscover(Uri(), kPlantName, kPassword, snap);
  const std::string reply = link.WsWrite(kCmd21);

  EXPECT_EQ(requests, server_->requests());
  // The login's answer, six initial reads, every frame of the list, then 21.
  ASSERT_EQ(replies.size(), 1 + 6 + kSmallControllers + 1);
  EXPECT_EQ(replies[1], snap.Jcmd13Ln);
  EXPECT_EQ(replies.back(), reply);
}

TEST_F(WsLinkTest, RefusedLoginEmptiesOnlyThePlantInformation) {
  DeviceSnapshot snap;
  snap.Jcmd10Ln = "earlier 10";
  snap.Jcmd19Ln = "earlier 19";
  snap.Jcmd11FullLn = "earlier 11";
  snap.Jcmd13Ln = "earlier 13";
  snap.Jcmd21Ln = "earlier 21";
  snap.Jcmd26Ln = "earlier 26";
  snap.Jcmd30Ln = "earlier 30";

  WsLink link;
  link.WsDeviceDiscover(Uri(), kPlantName, "wrong", snap);

  EXPECT_EQ(snap.Jcmd19Ln, "");
  EXPECT_EQ(snap.Jcmd10Ln, "earlier 10");
  EXPECT_EQ(snap.Jcmd11FullLn, "earlier 11");
  EXPECT_EQ(snap.Jcmd13Ln, "earlier 13");
  EXPECT_EQ(snap.Jcmd21Ln, "earlier 21");
  EXPECT_EQ(snap.Jcmd26Ln, "earlier 26");
  EXPECT_EQ(snap.Jcmd30Ln, "earlier 30");
  EXPECT_EQ(server_->requests().size(), 1u);  // the login only
  EXPECT_FALSE(ReadDevice(snap, nullptr));
}

TEST_F(WsLinkTest, EmptyNameAndPasswordGoOutAsTyped) {
  WsLink link;
  DeviceSnapshot snap;
  link.WsDeviceDiscover(Uri(), "", "", snap);
  EXPECT_EQ(server_->requests().front(),
            R"({"cmd": 33, "arg": {"login_name": "", "login_password": ""}})");
  EXPECT_EQ(snap.Jcmd19Ln, "");
}

// How many frames the list read takes, by what the first frame announces.
TEST_F(WsLinkTest, ControllerListReadsTheFramesTheFirstAnnounces) {
  struct Case {
    std::size_t controllers;
    std::optional<std::int64_t> announced;  // nullopt: the true count
    int frames_read;
  };
  const Case cases[] = {
      {3, std::nullopt, 3},  // joined from three frames
      {1, std::nullopt, 1},
      {3, 1, 1},  // "chunk_num" 1: the first frame only, the rest left unread
      {3, 0, 1},
      {3, -5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.controllers << " controllers, chunk_num "
                                      << (c.announced ? std::to_string(*c.announced) : "true"));
    Serve(c.controllers);
    auto link = LoggedIn();
    WsFaults f;
    f.commands = {11};
    f.chunk_num = c.announced;
    server_->SetFaults(f);

    const std::string joined = link->WsReadCmd11Asinc();
    EXPECT_EQ(Frames(joined), c.frames_read);
    // Nothing between the frames: each one ends where the next begins.
    if (c.frames_read > 1) {
      EXPECT_NE(joined.find("}}{"), std::string::npos);
    }
    EXPECT_EQ(joined.substr(joined.size() - 2), "}}");
  }
}

TEST_F(WsLinkTest, EmptyControllerListIsOneFrame) {
  Serve(0);
  auto link = LoggedIn();
  const std::string joined = link->WsReadCmd11Asinc();
  EXPECT_NE(joined.find("\"chunk_num\":0"), std::string::npos) << joined;
}

TEST_F(WsLinkTest, ExchangesSideBySideEachGetTheirOwnReply) {
  auto link = LoggedIn();

  // The controller poll's connection stays open, its reply held back, while
  // a page sends a command on a connection of its own.
  WsFaults f;
  f.commands = {11};
  f.hold = true;
  server_->SetFaults(f);
  auto poll = std::async(std::launch::async, [&] { return link->WsReadCmd11Asinc(); });
  if (!testing::WaitUntil([&] { return server_->held() > 0; })) {
    server_->Stop();  // ends the poll's exchange, so that the test can end
    FAIL() << "the poll's reply was never held back";
  }

  const std::string plant = link->WsWrite(kCmd19);
  EXPECT_EQ(ReadArg(plant)->at("plant_name"), kPlantName);
  EXPECT_GE(server_->peak_open(), 2);

  server_->ReleaseHeld();
  EXPECT_EQ(Frames(poll.get()), static_cast<int>(kSmallControllers));
}

TEST_F(WsLinkTest, ManyExchangesAtOnceEachGetTheReplyToTheirCommand) {
  auto link = LoggedIn();
  const std::vector<int> commands = {10, 13, 19, 21, 26, 30, 35, 36};
  std::vector<std::future<std::string>> replies;
  for (int cmd : commands) {
    replies.push_back(std::async(std::launch::async, [&link, cmd] {
      return link->WsWrite("{\"cmd\":" + std::to_string(cmd) + "}");
    }));
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto reply = ParseReply(replies[i].get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("cmd"), commands[i]);
  }
}

// The kind of NetworkError `exchange` ends in, and its fault; nullopt when
// it does not fail.
template <typename Fn>
std::optional<std::pair<NetworkError::Kind, std::string>> Failure(Fn exchange) {
  try {
    exchange();
  } catch (const NetworkError& e) {
    return std::make_pair(e.kind, e.fault);
  }
  return std::nullopt;
}

using Kind = NetworkError::Kind;

// Every way a gateway can fail an exchange ends in NetworkError, in bounded
// time and memory, sorted by what it means: a gateway gone quiet or away, or
// one that broke the protocol, with the fault in a few words.
TEST_F(WsLinkTest, BrokenGatewayEndsTheExchangeWithNetworkError) {
  struct Case {
    const char* name;
    WsFaults faults;
    bool list_read;  // WsReadCmd11Asinc rather than WsWrite
    Kind kind;
    const char* fault;
    // The other outcome a race between the gateway's two faults may give.
    std::optional<Kind> or_kind = std::nullopt;
    const char* or_fault = nullptr;
  };
  auto faults = [](auto set) {
    WsFaults f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {"closes early", faults([](WsFaults& f) { f.close_early = true; }), false, Kind::kClosed,
       "it closed the connection"},
      {"never answers", faults([](WsFaults& f) { f.silent = true; }), false, Kind::kTimeout,
       "it stopped answering"},
      {"never answers the list", faults([](WsFaults& f) { f.silent = true; }), true, Kind::kTimeout,
       "it stopped answering"},
      // The simulated gateway hangs up right after the frame's header: the
      // link's refusal of the frame ends in that hang-up, or (as Windows'
      // sockets tell the two apart) the refusal is told first.
      {"huge frame", faults([](WsFaults& f) { f.huge_frame = true; }), false, Kind::kClosed,
       "it closed the connection", Kind::kProtocol, "it sent a message larger than 64 KB"},
      {"garbage list", faults([](WsFaults& f) { f.garbage = true; }), true, Kind::kProtocol,
       "its controller list could not be read"},
      {"chunk_num 2^31", faults([](WsFaults& f) { f.chunk_num = std::int64_t{1} << 31; }), true,
       Kind::kProtocol, "it announced 2147483648 controller messages"},
      {"frames forever", faults([](WsFaults& f) {
         f.frames_forever = true;
         f.chunk_num = 4096;
       }),
       true, Kind::kProtocol, "its controller list was longer than 64 KB"},
  };
  WsLimits limits;
  limits.frame_timeout = 200ms;  // "never answers" fails fast
  limits.close_timeout = 100ms;
  limits.max_joined_bytes = 64 * 1024;
  limits.max_frame_bytes = 64 * 1024;
  auto link = LoggedIn(limits);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->SetFaults(c.faults);
    const auto failure = c.list_read ? Failure([&] { link->WsReadCmd11Asinc(); })
                                     : Failure([&] { link->WsWrite(kCmd19); });
    ASSERT_TRUE(failure);
    if (c.or_kind && failure->first == *c.or_kind) {
      EXPECT_EQ(failure->second, c.or_fault);
    } else {
      EXPECT_EQ(failure->first, c.kind);
      EXPECT_EQ(failure->second, c.fault);
    }
  }
  server_->SetFaults({});
  EXPECT_NO_THROW(link->WsWrite(kCmd19));  // the gateway itself is fine again
}

TEST_F(WsLinkTest, ExtraFramesAfterTheReplyAreLeftUnread) {
  WsLimits limits;
  limits.close_timeout = 100ms;
  auto link = LoggedIn(limits);
  WsFaults f;
  f.frames_forever = true;
  server_->SetFaults(f);
  EXPECT_EQ(ReadArg(link->WsWrite(kCmd19))->at("plant_name"), kPlantName);
}

TEST_F(WsLinkTest, FailedLoginSequenceLeavesTheSnapshotAsItWas) {
  WsLink link;
  DeviceSnapshot snap;
  snap.Jcmd19Ln = "earlier 19";
  snap.Jcmd13Ln = "earlier 13";
  WsFaults f;
  f.commands = {21};
  f.close_early = true;
  server_->SetFaults(f);
  EXPECT_THROW(link.WsDeviceDiscover(Uri(), kPlantName, kPassword, snap), NetworkError);
  EXPECT_EQ(snap.Jcmd19Ln, "earlier 19");
  EXPECT_EQ(snap.Jcmd13Ln, "earlier 13");

  f.commands = {33};
  f.close_early = false;
  f.garbage = true;  // a login reply that is not JSON
  server_->SetFaults(f);
  EXPECT_THROW(link.WsDeviceDiscover(Uri(), kPlantName, kPassword, snap), NetworkError);
  EXPECT_EQ(snap.Jcmd19Ln, "earlier 19");
}

TEST_F(WsLinkTest, NoGatewayThereIsNetworkError) {
  WsLink before_login;
  EXPECT_THROW(before_login.WsWrite(kCmd19), NetworkError);

  const std::string uri = Uri();
  server_->Stop();
  server_.reset();  // nothing listens on that port any more
  WsLink link;
  DeviceSnapshot snap;
  const auto failure = Failure([&] { link.WsDeviceDiscover(uri, "", "", snap); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->first, Kind::kUnreachable);
  EXPECT_EQ(failure->second, "nothing there accepts the connection");
  EXPECT_EQ(link.globaluri(), uri);  // remembered all the same
  EXPECT_THROW(
      link.WsDeviceDiscover("ws://gateway.local/websocket/setup_connect.cgi", "", "", snap),
      NetworkError);
  EXPECT_THROW(link.WsDeviceDiscover(WsEndpoint("127.0.0.1:99999"), "", "", snap), NetworkError);
}

}  // namespace
}  // namespace nivar

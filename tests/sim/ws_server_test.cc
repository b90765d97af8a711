// The simulated gateway's WebSocket server, driven by the wizard's own
// network link inside a network namespace of the test's own.

#include "sim/ws_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "link/snapshot.h"
#include "link/ws_link.h"
#include "protocol/protocol.h"
#include "sim/private_network.h"
#include "support/examples.h"
#include "support/wait.h"

namespace nivar::sim {
namespace {

// Has to change together with the example file, since the frame count below is compared with it.
constexpr std::size_t kSmallControllers = 11;  // sim/examples/small.json

// Each test gets its own model and its own running server, so faults, logs and recorded requests
// never carry over from one test to the next.
class WsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the server starts because a socket belongs to the network namespace it was
    // created in. A non-empty return is the reason to skip, and the test body then doesn't run.
    if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    std::string err;
    model_ = GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
    ASSERT_TRUE(model_) << err;
    server_ = std::make_unique<WsServer>(*model_);
    // Port 0 lets the kernel pick a free port, so tests must ask port() or host() for the real
    // one.
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &err)) << err;
  }

  // A link that has logged in with the example's plant name and password.
  void LogIn(WsLink& link) {
    DeviceSnapshot snap;
    link.WsDeviceDiscover(WsEndpoint(server_->host()), "Café Central", "nivar123", snap);
  }

  // One plain HTTP request on a raw socket, and everything the server sends.
  std::string HttpGet(const std::string& target) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      const std::string request =
          "GET " + target + " HTTP/1.1\r\nHost: gateway\r\nConnection: close\r\n\r\n";
      // A failed connect or a short write leaves the reply empty, which no status check below
      // accepts.
      if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        // Reads until the server closes the connection, which the request's "Connection: close"
        // asks for; one read may return only part of the reply.
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) reply.append(buf, n);
      }
    }
    close(fd);
    return reply;
  }

  // Declared before server_ so that it is destroyed after the server built on it.
  std::optional<GatewayModel> model_;
  std::unique_ptr<WsServer> server_;
};

TEST_F(WsServerTest, ListensOnTheReportedEphemeralPort) {
  EXPECT_NE(server_->port(), 0);
  EXPECT_EQ(server_->host(), "127.0.0.1:" + std::to_string(server_->port()));
}

TEST_F(WsServerTest, ControllerListComesAsOneFramePerControllerEachWithChunkNum) {
  WsLink link;
  LogIn(link);
  const std::string joined = link.WsReadCmd11Asinc();
  std::size_t frames = 0;
  // The trailing comma keeps a longer number such as 110 from matching.
  for (std::size_t at = joined.find("\"chunk_num\":11,"); at != std::string::npos;
       at = joined.find("\"chunk_num\":11,", at + 1))
    ++frames;
  EXPECT_EQ(frames, kSmallControllers);
}

TEST_F(WsServerTest, LoginIsCheckedAgainstThePlantNameAndPassword) {
  struct Case {
    const char* name;
    const char* password;
    bool accepted;
  };
  // The refused rows differ from the good one in letter case alone, in the accent alone, or by
  // being empty.
  const Case cases[] = {
      {"Café Central", "nivar123", true},
      {"Café Central", "NIVAR123", false},
      {"Cafe Central", "nivar123", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.password);
    WsLink link;
    DeviceSnapshot snap;
    // Filled beforehand so that a refused login has to clear it; a stale value would otherwise
    // pass for an accepted one.
    snap.Jcmd19Ln = "earlier";
    link.WsDeviceDiscover(WsEndpoint(server_->host()), c.name, c.password, snap);
    EXPECT_EQ(!snap.Jcmd19Ln.empty(), c.accepted);
  }
}

TEST_F(WsServerTest, OtherCommandsAreAnsweredByTheModel) {
  WsLink link;
  LogIn(link);
  EXPECT_EQ(link.WsWrite(kCmd19), model_->Handle(kCmd19));
  EXPECT_EQ(ReadResponse(link.WsWrite(R"({"cmd": 99})")), -1);
}

// The request log: one line per message as received, the login's password
// masked, a message with line breaks in it still one line.
TEST_F(WsServerTest, LogHoldsEveryRequestOneALineWithItsSecretsMasked) {
  const std::string log = ::testing::TempDir() + "/ws_server_test.log";
  // Keeps lines from an earlier run out of the count compared below.
  std::remove(log.c_str());
  ASSERT_TRUE(server_->SetLogFile(log));
  WsLink link;
  LogIn(link);
  // Line breaks between JSON tokens are plain whitespace, so the model answers this as it does
  // kCmd19.
  EXPECT_EQ(link.WsWrite("{\"cmd\":\r\n19}"), model_->Handle(kCmd19));
  const auto requests = server_->requests();
  ASSERT_GE(requests.size(), 2u);

  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Equal sizes also keep the index into requests in range in the loop below.
  ASSERT_EQ(lines.size(), requests.size());
  EXPECT_EQ(
      lines.front(),
      R"({"cmd": 33, "arg": {"login_name": "Caf\u00e9 Central", "login_password": "********"}})");
  EXPECT_EQ(requests.front().find("********"), std::string::npos);  // as sent, unmasked
  // Skips the first and last lines, the two where the log differs from the request: one is masked,
  // the other has its line breaks escaped.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], requests[i]);
  EXPECT_EQ(lines.back(), R"({"cmd":\r\n19})");

  // A log that cannot be opened is refused with its reason.
  std::string err;
  EXPECT_FALSE(server_->SetLogFile(::testing::TempDir() + "/no-such-folder/ws.log", &err));
  EXPECT_NE(err.find("no-such-folder"), std::string::npos) << err;
}

TEST_F(WsServerTest, PlainRequestsGetTheWebPageOrNotFound) {
  // rfind with position 0 matches only at the very start, so this checks the status line.
  EXPECT_EQ(HttpGet("/").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(HttpGet("/elsewhere").rfind("HTTP/1.1 404", 0), 0u);

  // A WebSocket upgrade anywhere but the gateway's path is refused.
  WsLink link;
  DeviceSnapshot snap;
  EXPECT_THROW(
      link.WsDeviceDiscover("ws://" + server_->host() + "/websocket/other.cgi", "", "", snap),
      NetworkError);
}

TEST_F(WsServerTest, FaultCountRunsOut) {
  WsLink link;
  LogIn(link);
  WsFaults f;
  f.commands = {19};
  f.garbage = true;
  f.count = 1;
  server_->SetFaults(f);
  EXPECT_FALSE(ParseReply(link.WsWrite(kCmd19)));  // the one garbage reply
  EXPECT_TRUE(ParseReply(link.WsWrite(kCmd19)));
  EXPECT_TRUE(ParseReply(link.WsWrite(kCmd10)));  // never matched

  // Resetting drops the command list and the count, so the new fault isn't limited to command 19
  // or to one reply.
  f = {};
  f.fail_response = true;
  server_->SetFaults(f);
  EXPECT_EQ(ReadResponse(link.WsWrite(kCmd30)), -1);
  EXPECT_TRUE(ReadArg(link.WsWrite(kCmd19)));  // read for "arg": answered as usual
}

TEST_F(WsServerTest, StopsWithConnectionsStillOpen) {
  WsLink link;
  LogIn(link);
  WsFaults f;
  f.hold = true;
  server_->SetFaults(f);
  // The held write blocks, so it runs on its own thread and leaves this one free to stop the
  // server.
  auto held = std::async(std::launch::async, [&] { return link.WsWrite(kCmd19); });
  // Without this wait, Stop could run before the request arrived, and no reply would be pending.
  if (!testing::WaitUntil([&] { return server_->held() > 0; })) {
    // Needed before leaving: the future's destructor waits for the write, which could stay blocked
    // while the server holds its reply.
    server_->Stop();
    FAIL() << "the reply was never held back";
  }
  server_->Stop();
  server_->Stop();  // twice is harmless
  // get() rethrows here what the write threw on its thread.
  EXPECT_THROW(held.get(), NetworkError);
}

}  // namespace
}  // namespace nivar::sim

#include "sim/pty_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "protocol/utf8.h"
#include "support/examples.h"
#include "support/wait.h"

namespace nivar::sim {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswered = 2000ms;  // long enough for any answer
constexpr auto kQuiet = 300ms;      // long enough to be sure nothing comes

// A simulated gateway on a pty, and the client end opened with plain POSIX
// calls the way a serial port library would.
class Gateway {
 public:
  Gateway() {
    std::string err;
    model_ = GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
    if (!model_) throw std::runtime_error(err);
    server_ = std::make_unique<PtyServer>(*model_);
    if (!server_->Start(&err)) throw std::runtime_error(err);
    fd_ = open(server_->pty_path().c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) throw std::runtime_error("cannot open " + server_->pty_path());
  }
  ~Gateway() {
    server_.reset();
    close(fd_);
  }

  GatewayModel& model() { return *model_; }
  PtyServer& server() { return *server_; }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n <= 0) throw std::runtime_error("write failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void Request(std::string_view message) { Send("js " + std::string(message) + "\r"); }

  // The next line with its LF, or nullopt when none is complete in time.
  std::optional<std::string> Line(std::chrono::milliseconds timeout = kAnswered) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl + 1);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (!ReadSome(deadline)) return std::nullopt;
    }
  }

  // Everything that arrives within `timeout`.
  std::string Drain(std::chrono::milliseconds timeout = kQuiet) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadSome(deadline)) {
    }
    return std::exchange(buffer_, {});
  }

  // Whether the line has hung up: a read sees its end or an error at once.
  bool HungUp() {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(kAnswered.count())) <= 0) return false;
    char c;
    return read(fd_, &c, 1) <= 0;
  }

  // One exchange: the echo line must repeat the request; returns the reply.
  std::string Exchange(std::string_view message) {
    Request(message);
    auto echo = Line();
    if (echo != "js " + std::string(message) + "\n") throw std::runtime_error("bad echo");
    auto reply = Line();
    if (!reply) throw std::runtime_error("no reply");
    return *reply;
  }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::optional<GatewayModel> model_;
  std::unique_ptr<PtyServer> server_;
  int fd_ = -1;
  std::string buffer_;
};

TEST(PtyServer, RequestInPiecesGetsEchoThenReply) {
  Gateway gw;
  const std::string log = ::testing::TempDir() + "/pty_server_test.log";
  std::remove(log.c_str());
  ASSERT_TRUE(gw.server().SetLogFile(log));

  // The second piece goes only once the gateway has read the first, so the
  // request is put together from two reads.
  const std::size_t reads = gw.server().reads();
  gw.Send("js {\"cmd\":1");
  ASSERT_TRUE(testing::WaitUntil([&] { return gw.server().reads() > reads; }))
      << "the gateway never read the first piece";
  gw.Send("9}\r");
  EXPECT_EQ(gw.Line(), "js {\"cmd\":19}\n");
  EXPECT_EQ(gw.server().reads(), reads + 2);
  const auto reply = gw.Line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(ReadArg(*reply).value()["plant_name"], "Café Central");

  // The controller list is one line holding all its messages.
  const ControllerList list = JsonDecodeChunk(gw.Exchange(kCmd11)).value();
  EXPECT_EQ(list.records.size(), 11u);

  EXPECT_EQ(gw.server().requests(), (std::vector<std::string>{"{\"cmd\":19}", "{\"cmd\":11}"}));
  std::ifstream in(log);
  std::stringstream logged;
  logged << in.rdbuf();
  EXPECT_EQ(logged.str(), "{\"cmd\":19}\n{\"cmd\":11}\n");
}

TEST(PtyServer, LongRequestLines) {
  Gateway gw;
  const std::string exported = ReadArg(gw.Exchange(kCmd35)).value()["plant_file"];
  // Far longer than a pty's line buffer; read whole, it is answered from
  // "arg" (a cut request would not parse and get no "arg").
  const std::string bogus = Base64Encode(Bytes(30000, 'x'));
  const std::string big = WriteWire(Cmd34("Café Central", "nivar123", bogus));
  EXPECT_EQ(ReadArg(gw.Exchange(big)).value()["auth_status"], 2);
  const std::string upload = WriteWire(Cmd34("Café Central", "nivar123", exported));
  EXPECT_EQ(ReadArg(gw.Exchange(upload)).value()["auth_status"], 0);
  EXPECT_EQ(gw.server().requests().at(1), big);
}

template <typename F>
Faults Set(F change) {
  Faults f;
  change(f);
  return f;
}

TEST(PtyServer, FaultModes) {
  const std::string normal = [] {
    Gateway gw;
    return gw.Exchange(kCmd19);
  }();

  {
    SCOPED_TRACE("silent");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) { f.silent = true; }));
    gw.Request(kCmd19);
    EXPECT_EQ(gw.Drain(), "");
    EXPECT_EQ(gw.server().requests().size(), 1u);
  }
  {
    SCOPED_TRACE("garbage");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) { f.garbage = true; }));
    const std::string reply = gw.Exchange(kCmd19);
    EXPECT_EQ(reply.back(), '\n');
    EXPECT_FALSE(ParseReply(reply));
  }
  {
    SCOPED_TRACE("cut");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) { f.cut = true; }));
    gw.Request(kCmd19);
    EXPECT_EQ(gw.Line(), "js {\"cmd\":19}\n");
    const std::string rest = gw.Drain();
    EXPECT_FALSE(rest.empty());
    EXPECT_EQ(rest.find('\n'), std::string::npos);
    EXPECT_EQ(normal.compare(0, rest.size(), rest), 0);
  }
  {
    SCOPED_TRACE("delay");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) { f.delay = 600ms; }));
    gw.Request(kCmd19);
    EXPECT_EQ(gw.Drain(100ms), "");
    EXPECT_EQ(gw.Line(), "js {\"cmd\":19}\n");
    EXPECT_EQ(gw.Line(), normal);
  }
  {
    SCOPED_TRACE("the next 3 replies are not UTF-8");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) {
      f.invalid_utf8 = true;
      f.count = 3;
    }));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(IsValidUtf8(gw.Exchange(kCmd19)));
    EXPECT_EQ(gw.Exchange(kCmd19), normal);
  }
  {
    SCOPED_TRACE("command 30 answers response -1, others are left alone");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) {
      f.commands = {30};
      f.fail_response = true;
    }));
    EXPECT_EQ(ReadResponse(gw.Exchange(kCmd30)), -1);
    EXPECT_EQ(gw.Exchange(kCmd19), normal);
  }
  {
    SCOPED_TRACE("a refused command is not carried out");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) { f.fail_response = true; }));
    const Json before = gw.model().state();
    EXPECT_EQ(ReadResponse(gw.Exchange(WriteWire(Cmd31()))), -1);
    EXPECT_EQ(gw.model().restarts(), 0);
    EXPECT_EQ(gw.Exchange(kCmd19), normal);  // read for "arg": not refused
    EXPECT_EQ(gw.model().state()["plant"], before["plant"]);
  }
}

TEST(PtyServer, LinesNotFramedAsRequestsGetNoAnswer) {
  Gateway gw;
  std::mutex mu;  // the server's thread writes diagnostics
  std::vector<std::string> diagnostics;
  gw.server().SetDiagnostics([&](const std::string& d) {
    std::lock_guard<std::mutex> lock(mu);
    diagnostics.push_back(d);
  });
  gw.Send("{\"cmd\":19}\r");       // no "js "
  gw.Send("js {\"cmd\":10}\n");    // LF where CR belongs
  gw.Send("js {\"cmd\":13}\r\n");  // a CR LF client: the request stands, the LF says nothing
  // Neither refused line got an answer: the first line back is the echo of
  // the well-framed request.
  EXPECT_EQ(gw.Line(), "js {\"cmd\":13}\n");
  ASSERT_TRUE(ReadArg(gw.Line().value()));
  EXPECT_EQ(gw.server().requests(), std::vector<std::string>{"{\"cmd\":13}"});
  EXPECT_EQ(gw.server().request_lines(),
            (std::vector<std::string>{"{\"cmd\":19}\r", "js {\"cmd\":10}\n", "js {\"cmd\":13}\r"}));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{
                R"(refused request line "{"cmd":19}\r": it does not start with "js "; no answer)",
                R"(refused request line "js {"cmd":10}\n": it ends with LF, not CR; no answer)"}));
}

TEST(PtyServer, LineRatePacesEveryByte) {
  Gateway gw;
  const std::string fast = gw.Exchange(kCmd19);
  constexpr unsigned kBaud = 19200;
  gw.server().SetLineRate(kBaud);
  const auto start = std::chrono::steady_clock::now();
  const std::string paced = gw.Exchange(kCmd19);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(paced, fast);
  // Echo and reply cannot arrive before their last bit has: 10 bits a byte.
  const std::size_t bytes = std::string("js {\"cmd\":19}\n").size() + paced.size();
  EXPECT_GE(took, std::chrono::microseconds(bytes * 10 * 1'000'000 / kBaud));
}

TEST(PtyServer, UnplugHangsUpTheLine) {
  {
    SCOPED_TRACE("pulled between exchanges");
    Gateway gw;
    gw.Exchange(kCmd19);
    const std::string path = gw.server().pty_path();
    gw.server().Unplug();
    EXPECT_TRUE(gw.HungUp());
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0);  // the device node is gone
    gw.server().Unplug();                   // twice, then Stop: harmless
    gw.server().Stop();
  }
  {
    SCOPED_TRACE("pulled when command 30 arrives");
    Gateway gw;
    gw.server().SetFaults(Set([](Faults& f) {
      f.commands = {30};
      f.unplug = true;
    }));
    gw.Exchange(kCmd19);
    gw.Request(kCmd30);
    EXPECT_TRUE(gw.HungUp());  // no echo, no reply: the line just ends
    EXPECT_EQ(gw.server().requests(), (std::vector<std::string>{"{\"cmd\":19}", "{\"cmd\":30}"}));
  }
}

}  // namespace
}  // namespace nivar::sim

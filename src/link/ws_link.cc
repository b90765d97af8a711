#include "link/ws_link.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <charconv>
#include <utility>  // must precede Asio under C++20 with GCC 12

#include "link/snapshot.h"
#include "protocol/protocol.h"
#include "protocol/startup_reads.h"
#include "protocol/wire.h"

namespace nivar {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kScheme = "ws://";
constexpr std::string_view kPath = "/websocket/setup_connect.cgi";
constexpr unsigned short kDefaultPort = 80;

using Kind = NetworkError::Kind;

// An address the link cannot connect to at all is as good as unreachable.
NetworkError BadAddress(const std::string& detail) {
  return NetworkError(Kind::kUnreachable, detail, "its address is not valid");
}

// A gateway that answered, but not as the protocol says.
NetworkError Unusable(const std::string& detail, std::string fault) {
  return NetworkError(Kind::kProtocol, detail, std::move(fault));
}

// "1 MB", "64 KB" or "1000 bytes": a limit as the installer reads it.
std::string Size(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  if (bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / (kKiB * kKiB)) + " MB";
  if (bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KB";
  return std::to_string(bytes) + " bytes";
}

// Sorts a failed step by what it means for the installer: no connection, a
// gateway that went quiet or away, or one that broke the protocol.
NetworkError StepFailed(const std::string& step, bool connected, boost::system::error_code ec,
                        const WsLimits& limits) {
  const std::string detail = step + ": " + ec.message();
  if (!connected) {
    if (ec == beast::error::timeout) return {Kind::kUnreachable, detail, "it did not answer"};
    if (ec == net::error::connection_refused)
      return {Kind::kUnreachable, detail, "nothing there accepts the connection"};
    return {Kind::kUnreachable, detail, "there is no way to it (" + ec.message() + ")"};
  }
  if (ec == beast::error::timeout) return {Kind::kTimeout, detail, "it stopped answering"};
  if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow)
    return Unusable(detail, "it sent a message larger than " + Size(limits.max_frame_bytes));
  if (ec == websocket::condition::handshake_failed)
    return Unusable(detail, "it did not take the wizard's WebSocket connection");
  if (ec == websocket::condition::protocol_violation)
    return Unusable(detail, "it broke the WebSocket protocol");
  return {Kind::kClosed, detail, "it closed the connection"};
}

/// Where a "ws://host[:port]/path" address points.
struct Target {
  tcp::endpoint endpoint;
  std::string host;  // as written, for the Host header
  std::string path;
};

Target ParseUri(std::string_view uri) {
  const std::string quoted = "\"" + std::string(uri) + "\"";
  if (!uri.starts_with(kScheme)) throw BadAddress("not a ws:// address: " + quoted);
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  const std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

  std::string_view address = host;
  unsigned short port = kDefaultPort;
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    address = host.substr(0, colon);
    const std::string_view digits = host.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
      throw BadAddress("bad port in " + quoted);
    port = static_cast<unsigned short>(value);
  }
  boost::system::error_code ec;
  const auto ip = net::ip::make_address_v4(std::string(address), ec);
  if (ec) throw BadAddress("not an IPv4 address in " + quoted);
  return {tcp::endpoint(ip, port), std::string(host), path};
}

/// One WebSocket connection to the gateway, used by one exchange on one
/// thread. Every step runs the connection's own event loop until the step is
/// done or its deadline has passed, so the exchanges read as plain blocking
/// code while no step can wait longer than its limit.
class Connection {
 public:
  Connection(const std::string& uri, const WsLimits& limits, const ExchangeObserver& observer)
      : limits_(limits), observer_(observer), ws_(io_) {
    const Target to = ParseUri(uri);
    ws_.read_message_max(limits_.max_frame_bytes);
    ws_.binary(true);

    // Open the TCP connection and upgrade it, both within the connect limit.
    Stream().expires_after(limits_.connect_timeout);
    Run("connect to " + uri, [&](auto done) { Stream().async_connect(to.endpoint, done); });
    connected_ = true;
    boost::system::error_code ignored;  // only a matter of speed
    Stream().socket().set_option(tcp::no_delay(true), ignored);
    Run("handshake with " + uri, [&](auto done) { ws_.async_handshake(to.host, to.path, done); });
  }

  ~Connection() {
    boost::system::error_code ignored;
    Stream().socket().close(ignored);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Sends `message` as one binary frame.
  void Send(std::string_view message) {
    Stream().expires_after(limits_.frame_timeout);
    if (observer_) observer_("request", message);
    Run("send", [&](auto done) { ws_.async_write(net::buffer(message), done); });
  }

  /// Receives one frame, waiting until `deadline` at the latest.
  std::string Receive(SteadyClock::time_point deadline) {
    beast::flat_buffer frame;
    Stream().expires_at(deadline);
    Run("receive", [&](auto done) { ws_.async_read(frame, done); });
    std::string text = beast::buffers_to_string(frame.data());
    if (observer_) observer_("reply", text);
    return text;
  }

  std::string Receive() { return Receive(SteadyClock::now() + limits_.frame_timeout); }

  /// Closes the connection. The reply is already in hand, so a gateway that
  /// does not finish the closing handshake in time only loses its connection.
  void Close() noexcept {
    Stream().expires_after(limits_.close_timeout);
    try {
      Run("close", [&](auto done) { ws_.async_close(websocket::close_code::normal, done); });
    } catch (const NetworkError&) {
    }
  }

 private:
  beast::tcp_stream& Stream() { return ws_.next_layer(); }

  template <class Start>
  void Run(const std::string& step, Start start) {
    boost::system::error_code result;
    start([&result](boost::system::error_code ec, auto&&...) { result = ec; });
    io_.restart();
    io_.run();
    if (result) throw StepFailed(step, connected_, result, limits_);
  }

  const WsLimits& limits_;
  const ExchangeObserver& observer_;
  bool connected_ = false;  // the TCP connection is open; failures from here are the gateway's
  net::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
};

/// One request and its one-frame reply on an open connection.
std::string Exchange(Connection& gateway, std::string_view request) {
  gateway.Send(request);
  return gateway.Receive();
}

/// The controller list on an open connection: the first frame's "chunk_num"
/// says how many frames the list has, and their texts are joined in arrival
/// order with nothing between them.
std::string ReadJoinedList(Connection& gateway, const WsLimits& limits) {
  const auto run_deadline = SteadyClock::now() + limits.run_timeout;
  auto frame_deadline = [&] {
    return std::min(SteadyClock::now() + limits.frame_timeout, run_deadline);
  };

  gateway.Send(kCmd11);
  std::string joined = gateway.Receive(frame_deadline());

  std::string err;
  const auto arg = ReadArg(joined, &err);
  if (!arg) throw Unusable("controller list: " + err, "its controller list could not be read");
  const auto chunk_num = arg->find("chunk_num");
  if (chunk_num == arg->end() || !chunk_num->is_number_integer())
    throw Unusable("controller list: first frame without an integer \"chunk_num\"",
                   "its controller list did not say how many messages it has");
  const std::int64_t frames = chunk_num->get<std::int64_t>();
  if (frames > limits.max_chunks)
    throw Unusable("controller list: \"chunk_num\" " + std::to_string(frames) +
                       " is more than the " + std::to_string(limits.max_chunks) + " accepted",
                   "it announced " + std::to_string(frames) + " controller messages");

  for (std::int64_t i = 1; i < frames; ++i) {
    const std::string frame = gateway.Receive(frame_deadline());
    if (joined.size() + frame.size() > limits.max_joined_bytes)
      throw Unusable(
          "controller list: longer than " + std::to_string(limits.max_joined_bytes) + " bytes",
          "its controller list was longer than " + Size(limits.max_joined_bytes));
    joined += frame;
  }
  return joined;
}

/// "auth_status" of the login reply; 0 is accepted.
std::int64_t AuthStatus(std::string_view reply) {
  std::string err;
  const auto arg = ReadArg(reply, &err);
  if (!arg) throw Unusable("login reply: " + err, "its answer to the login could not be read");
  const auto status = arg->find("auth_status");
  if (status == arg->end() || !status->is_number_integer())
    throw Unusable("login reply without an integer \"auth_status\"",
                   "its answer to the login did not say whether it was accepted");
  return status->get<std::int64_t>();
}

}  // namespace

std::string WsEndpoint(std::string_view address) {
  return std::string(kScheme) + std::string(address) + std::string(kPath);
}

void WsLink::WsDeviceDiscover(const std::string& uri, const std::string& login_name,
                              const std::string& login_password, DeviceSnapshot& snap) {
  {
    std::lock_guard lock(globaluri_mutex_);
    globaluri_ = uri;
  }
  Connection gateway(uri, limits_, observer_);

  // Log in with the plant name and password as typed, empty texts included.
  gateway.Send(WriteWire(Cmd33(login_name, login_password)));
  if (AuthStatus(gateway.Receive()) != 0) {
    // Refused: "not connected" for ReadDevice; the other replies stay.
    gateway.Close();
    snap.Jcmd19Ln.clear();
    return;
  }

  // The start-up reads, on the login connection, in the gateway's order.
  StartupTexts read;
  for (const StartupRead& step : kNetworkStartupReads) {
    read.*step.reply = step.cmd == kControllerListRead.cmd ? ReadJoinedList(gateway, limits_)
                                                           : Exchange(gateway, step.message);
  }
  gateway.Close();
  static_cast<StartupTexts&>(snap) = std::move(read);
}

std::string WsLink::WsWrite(std::string_view cmd) {
  Connection gateway(RememberedUri(), limits_, observer_);
  std::string reply = Exchange(gateway, cmd);
  gateway.Close();
  return reply;
}

std::string WsLink::WsReadCmd11Asinc() {
  Connection gateway(RememberedUri(), limits_, observer_);
  std::string joined = ReadJoinedList(gateway, limits_);
  gateway.Close();
  return joined;
}

std::string WsLink::globaluri() const {
  std::lock_guard lock(globaluri_mutex_);
  return globaluri_;
}

std::string WsLink::address() const {
  const std::string uri = globaluri();
  std::string_view rest = uri;
  if (!rest.starts_with(kScheme)) return uri;
  rest.remove_prefix(kScheme.size());
  return std::string(rest.substr(0, rest.find('/')));
}

std::string WsLink::RememberedUri() const {
  std::string uri = globaluri();
  if (uri.empty()) throw BadAddress("no gateway address: nobody has logged in yet");
  return uri;
}

}  // namespace nivar

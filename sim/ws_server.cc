#include "sim/ws_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>  // must precede Asio under C++20 with GCC 12

#include "protocol/path_text.h"
#include "record/mask.h"

namespace nivar::sim {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::use_awaitable;

// Compared with the whole request target, so a query string after the path gets a 404.
constexpr std::string_view kPath = "/websocket/setup_connect.cgi";
constexpr std::string_view kWebPage =
    "<!DOCTYPE html>\n<html><head><title>Nivar gateway</title></head>"
    "<body><p>Simulated Nivar gateway.</p></body></html>\n";
constexpr std::string_view kGarbage = "this is not JSON {";
constexpr std::chrono::milliseconds kHoldPoll{2};
constexpr int kListCommand = 11;

/// A WebSocket text frame header announcing `length` bytes (64-bit length
/// form, unmasked as a server's frames are).
std::string HugeFrameHeader(std::uint64_t length) {
  // 0x81 is a final text frame; 0x7f leaves the mask bit clear and says that a 64-bit length
  // follows.
  std::string header = {'\x81', '\x7f'};
  // Most significant byte first: 1 << 40 becomes 00 00 01 00 00 00 00 00.
  for (int shift = 56; shift >= 0; shift -= 8) header.push_back(char((length >> shift) & 0xff));
  return header;
}

/// How `message` goes into the request log: one line, its secrets masked.
std::string LogLine(std::string_view message) {
  std::string line;
  for (const char c : MaskSecrets(message)) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

/// The controller list's first message with "chunk_num" replaced.
std::string WithChunkNum(const std::string& message, std::int64_t chunk_num) {
  // With exceptions off, text that does not parse gives a discarded value, and the message is
  // returned unchanged.
  Json j = Json::parse(message, nullptr, false);
  if (j.is_discarded() || !j.contains("arg") || !j["arg"].is_object()) return message;
  j["arg"]["chunk_num"] = chunk_num;
  return j.dump();
}

}  // namespace

struct WsServer::Impl {
  explicit Impl(GatewayModel& m) : model(m) {}

  // What one request gets; `active` is false when no fault applies.
  struct Applied {
    bool active = false;
    WsFaults faults;
  };

  // Hands out a copy made under the lock, so a later SetFaults does not change a request already
  // being answered. With count 2, two matching requests get the faults and the third finds 0 and
  // is answered normally; a negative count is never decremented.
  Applied TakeFaults(std::string_view message) {
    std::lock_guard lock(mu);
    Applied applied;
    if (faults.count == 0) return applied;
    if (!faults.commands.empty()) {
      // A request whose command cannot be read matches only when the command set is empty.
      const auto cmd = PeekCommand(message);
      if (!cmd || faults.commands.count(*cmd) == 0) return applied;
    }
    applied.active = true;
    applied.faults = faults;
    if (faults.count > 0) --faults.count;
    return applied;
  }

  void Record(const std::string& request) {
    std::lock_guard lock(mu);
    requests.push_back(request);
    if (log.is_open()) log << LogLine(request) << std::flush;
  }

  net::awaitable<void> Accept(tcp::acceptor& acceptor) {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
      // The controller list goes out as a run of small frames; waiting to
      // fill packets would stall it on the peer's delayed acknowledgements.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      net::co_spawn(acceptor.get_executor(), Serve(std::move(socket)), net::detached);
    }
  }

  // One connection: a plain HTTP request gets the web page, an upgrade at the
  // gateway's path becomes a WebSocket session.
  net::awaitable<void> Serve(tcp::socket socket) {
    try {
      beast::tcp_stream stream(std::move(socket));
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, use_awaitable);

      if (!websocket::is_upgrade(request)) {
        co_await WebPage(stream, request);
        co_return;
      }
      if (std::string_view(request.target().data(), request.target().size()) != kPath) {
        http::response<http::string_body> not_found{http::status::not_found, request.version()};
        not_found.prepare_payload();
        co_await http::async_write(stream, not_found, use_awaitable);
        co_return;
      }
      websocket::stream<beast::tcp_stream> ws(std::move(stream));
      // The upgrade request has already been read off the stream, so it is passed in here to
      // finish the handshake.
      co_await ws.async_accept(request, use_awaitable);
      // Counted after the handshake, so web page visits and 404s are left out.
      ++accepted;
      const int now_open = ++open;
      int peak = peak_open.load();
      // A failed exchange reloads peak, so the loop ends once the stored peak is at least
      // now_open.
      while (now_open > peak && !peak_open.compare_exchange_weak(peak, now_open)) {
      }
      try {
        co_await Session(ws);
      } catch (...) {
        // The usual way out: a peer's close reaches Session as an exception from its read. The
        // rethrow goes to the outer handler, which ends the connection.
        --open;
        throw;
      }
      --open;
    } catch (const std::exception&) {
      // The peer went away or broke the protocol: the connection just ends.
    }
  }

  net::awaitable<void> WebPage(beast::tcp_stream& stream,
                               const http::request<http::string_body>& request) {
    const bool found = request.target() == "/";
    http::response<http::string_body> page{found ? http::status::ok : http::status::not_found,
                                           request.version()};
    page.set(http::field::content_type, "text/html; charset=utf-8");
    if (found) page.body() = kWebPage;
    page.prepare_payload();
    co_await http::async_write(stream, page, use_awaitable);
  }

  // Each request frame is answered by the model's reply frames, unless a
  // fault says otherwise. Returns when the peer closes.
  net::awaitable<void> Session(websocket::stream<beast::tcp_stream>& ws) {
    for (;;) {
      // A fresh buffer for each message, since a read appends to what the buffer already holds.
      beast::flat_buffer frame;
      co_await ws.async_read(frame, use_awaitable);
      const std::string request = beast::buffers_to_string(frame.data());
      // Recorded before faults are applied, so requests that are then silenced or dropped still
      // show up in requests().
      Record(request);

      const Applied applied = TakeFaults(request);
      const WsFaults& f = applied.faults;
      if (applied.active) {
        // Delay and hold come first and combine with the faults below. Of those, silent wins over
        // close_early, which wins over huge_frame; silent alone keeps the connection open for the
        // next request.
        if (f.delay.count() > 0) co_await Sleep(f.delay);
        if (f.hold) co_await Hold();
        if (f.silent) continue;
        if (f.close_early) co_return;
        if (f.huge_frame) {
          const std::string header = HugeFrameHeader(kHugeFrameBytes);
          // Written to the layer under the WebSocket stream, which would otherwise put its own
          // header with the true length in front.
          co_await net::async_write(ws.next_layer(), net::buffer(header), use_awaitable);
          co_return;
        }
      }

      std::vector<std::string> replies;
      const auto cmd = PeekCommand(request);
      // Garbage and failed responses bypass the model, so such a request leaves its state
      // untouched. Garbage takes precedence when both are set.
      if (applied.active && f.garbage) {
        replies.emplace_back(kGarbage);
      } else if (applied.active && f.fail_response && cmd && IsResponseCommand(*cmd)) {
        replies.push_back(ResponseReply(*cmd, -1));  // the gateway did not carry it out
      } else {
        replies = model.HandleMessages(request);
      }
      if (applied.active && f.chunk_num && cmd == kListCommand)
        replies.front() = WithChunkNum(replies.front(), *f.chunk_num);

      ws.text(true);
      for (const std::string& reply : replies)
        co_await ws.async_write(net::buffer(reply), use_awaitable);
      // Reads no further requests; the loop ends when a write throws or Stop destroys the
      // coroutine.
      if (applied.active && f.frames_forever) {
        for (;;) co_await ws.async_write(net::buffer(replies.back()), use_awaitable);
      }
    }
  }

  // Suspends only the calling coroutine; blocking the thread would stall every connection.
  net::awaitable<void> Sleep(std::chrono::milliseconds period) {
    net::steady_timer timer(co_await net::this_coro::executor, period);
    co_await timer.async_wait(use_awaitable);
  }

  // Polls the flag, so a held reply goes out within about one poll period of ReleaseHeld. The flag
  // is never cleared, so later holds pass straight through.
  net::awaitable<void> Hold() {
    ++held;
    while (!released) co_await Sleep(kHoldPoll);
    --held;
  }

  GatewayModel& model;
  std::string address;
  std::uint16_t port = 0;
  std::thread thread;
  bool started = false;

  std::atomic<int> accepted{0};
  std::atomic<int> open{0};
  std::atomic<int> peak_open{0};
  std::atomic<int> held{0};
  std::atomic<bool> released{false};

  mutable std::mutex mu;  // guards the members below
  WsFaults faults;
  std::vector<std::string> requests;
  std::ofstream log;  // the request log, when one was asked for

  // Last, so it goes first: the sessions it still holds refer to the above.
  // Stop ends it early, which closes every connection.
  std::optional<net::io_context> io{std::in_place};
};

WsServer::WsServer(GatewayModel& model) : impl_(std::make_unique<Impl>(model)) {}

WsServer::~WsServer() { Stop(); }

bool WsServer::Start(const std::string& address, std::uint16_t port, std::string* err) {
  auto fail = [&](const std::string& why) {
    if (err) *err = "WebSocket server on " + address + ":" + std::to_string(port) + ": " + why;
    return false;
  };
  if (impl_->started || !impl_->io) return fail("already started");
  boost::system::error_code ec;
  const auto ip = net::ip::make_address_v4(address, ec);
  if (ec) return fail("not an IPv4 address");

  auto acceptor = std::make_shared<tcp::acceptor>(*impl_->io);
  const tcp::endpoint endpoint(ip, port);
  acceptor->open(endpoint.protocol(), ec);
#ifndef _WIN32
  // A port of a run just ended (TIME_WAIT) can be listened on again. On
  // Windows the same option would let a second server take a port in use.
  if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
#endif
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec.message());

  impl_->address = address;
  impl_->port = acceptor->local_endpoint().port();
  impl_->started = true;
  net::co_spawn(
      *impl_->io, [impl = impl_.get(), acceptor]() { return impl->Accept(*acceptor); },
      net::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io->run(); });
  return true;
}

std::uint16_t WsServer::port() const { return impl_->port; }

std::string WsServer::host() const { return impl_->address + ":" + std::to_string(impl_->port); }

void WsServer::SetFaults(WsFaults f) {
  std::lock_guard lock(impl_->mu);
  impl_->faults = std::move(f);
}

void WsServer::ReleaseHeld() { impl_->released = true; }

int WsServer::held() const { return impl_->held; }

std::vector<std::string> WsServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

bool WsServer::SetLogFile(const std::string& path, std::string* err) {
  std::ofstream file(PathOf(path), std::ios::binary | std::ios::app);
  if (!file) {
    if (err) *err = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard lock(impl_->mu);
  impl_->log = std::move(file);
  return true;
}

int WsServer::connections() const { return impl_->accepted; }

int WsServer::peak_open() const { return impl_->peak_open; }

void WsServer::Stop() {
  if (!impl_->io) return;
  // The order matters: stop() makes run() return, the join ensures no coroutine is still
  // executing, and only then does the reset destroy the suspended ones and close their sockets.
  impl_->io->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->io.reset();
}

}  // namespace nivar::sim

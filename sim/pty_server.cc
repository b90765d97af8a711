#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "record/mask.h"

namespace nivar::sim {

namespace {

constexpr std::string_view kPrefix = "js ";
constexpr char kRequestEnd = '\r';
constexpr char kLineEnd = '\n';
constexpr std::size_t kReadChunk = 64 * 1024;
// A plant file upload is one long line; anything far beyond that is noise.
constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;
constexpr std::string_view kGarbage = "Nivar gateway console: command not understood";
// An overlong encoding of "/": never valid UTF-8 wherever it lands.
constexpr std::string_view kNotUtf8 = "\xC0\xAF";
constexpr std::chrono::milliseconds kHangupPause{50};
// A UART frame: start bit, 8 data bits, stop bit.
constexpr std::int64_t kBitsPerByte = 10;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::size_t kBabbleChunk = 4096;

// How long `bytes` bytes take on a line of `baud`.
std::chrono::nanoseconds WireTime(std::size_t bytes, unsigned baud) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * kBitsPerByte * kNsPerSecond /
                                  baud);
}

// A line as readable text for a diagnostic: CR and LF spelt out.
std::string Printable(std::string_view line) {
  std::string out;
  for (const char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyServer::PtyServer(GatewayModel& model) : model_(model) {}

PtyServer::~PtyServer() {
  Stop();
  if (log_ >= 0) close(log_);
}

void PtyServer::ClosePty() {
  for (int* fd : {&master_, &slave_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void PtyServer::CloseAll() {
  ClosePty();
  if (wake_ >= 0) close(wake_);
  wake_ = -1;
}

std::string PtyServer::Unavailable() { return {}; }

bool PtyServer::Start(std::string* err) {
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    CloseAll();
    return false;
  };
  if (thread_.joinable() || stopping_) return fail("the server has already been started");
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail(Errno("posix_openpt"));
  if (grantpt(master_) != 0) return fail(Errno("grantpt"));
  if (unlockpt(master_) != 0) return fail(Errno("unlockpt"));
  std::array<char, 128> name{};
  if (ptsname_r(master_, name.data(), name.size()) != 0) return fail(Errno("ptsname_r"));
  pty_path_ = name.data();
  if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
    return fail(Errno("fcntl"));
  }

  slave_ = open(pty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return fail(Errno("open slave"));
  // Raw: no echo of what we send back, no CR/LF translation either way.
  termios tio{};
  if (tcgetattr(slave_, &tio) != 0) return fail(Errno("tcgetattr"));
  cfmakeraw(&tio);
  if (tcsetattr(slave_, TCSANOW, &tio) != 0) return fail(Errno("tcsetattr"));

  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return fail(Errno("eventfd"));

  thread_ = std::thread([this] { Serve(); });
  return true;
}

void PtyServer::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
    thread_.join();
  }
  stopping_ = true;
  CloseAll();
}

void PtyServer::Unplug() {
  if (thread_.joinable()) {
    unplugging_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
    thread_.join();
  }
  // Closing the master hangs up every open slave: the client's reads see
  // the end of the line and its writes fail, as with a pulled cable.
  ClosePty();
}

void PtyServer::SetFaults(Faults f) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_ = std::move(f);
}

void PtyServer::SetLineRate(unsigned baud) { baud_ = baud; }

std::vector<std::string> PtyServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> PtyServer::request_lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return request_lines_;
}

bool PtyServer::SetLogFile(const std::string& path, std::string* err) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (log_ >= 0) close(log_);
  log_ = fd;
  return true;
}

void PtyServer::SetDiagnostics(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(mu_);
  diagnostics_ = std::move(sink);
}

bool PtyServer::WaitForStop(std::chrono::nanoseconds timeout) {
  pollfd pfd{wake_, POLLIN, 0};
  const auto ns = std::max<std::int64_t>(timeout.count(), 0);
  const timespec ts{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
  return ppoll(&pfd, 1, &ts, nullptr) > 0 || stopping_ || unplugging_;
}

void PtyServer::Serve() {
  std::string pending;
  bool overflow = false;  // dropping a request that grew past kMaxRequestBytes
  std::string chunk(kReadChunk, '\0');
  while (!stopping_ && !unplugging_) {
    std::array<pollfd, 2> pfds{{{master_, POLLIN, 0}, {wake_, POLLIN, 0}}};
    if (poll(pfds.data(), pfds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (pfds[1].revents != 0) return;
    const ssize_t n = read(master_, chunk.data(), chunk.size());
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // No slave side open (cannot happen while we hold one): do not spin.
      if (WaitForStop(kHangupPause)) return;
      continue;
    }
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    ++reads_;
    // Requests may arrive in pieces. The gateway reads a line up to its CR;
    // a line that a LF ends instead is not a request.
    for (std::size_t end; (end = pending.find_first_of("\r\n")) != std::string::npos;) {
      std::string raw = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      if (overflow) {
        // Answered like any request that cannot be read, so the exchanges
        // stay paired.
        overflow = false;
        WriteAll(std::string(kPrefix) + kLineEnd);
        WriteAll(model_.Handle("") + kLineEnd);
        continue;
      }
      // An empty line (the LF of a client's CR LF) says nothing.
      if (raw.size() == 1) continue;
      {
        std::lock_guard<std::mutex> lock(mu_);
        request_lines_.push_back(raw);
      }
      if (raw.back() != kRequestEnd) {
        Refuse(raw, "it ends with LF, not CR");
        continue;
      }
      raw.pop_back();
      if (!HandleLine(std::move(raw))) return;  // unplugged
      if (stopping_ || unplugging_) return;
    }
    if (pending.size() > kMaxRequestBytes) {
      pending.clear();
      overflow = true;
    }
  }
}

void PtyServer::Refuse(const std::string& line, std::string_view why) {
  const std::string text =
      "refused request line \"" + Printable(line) + "\": " + std::string(why) + "; no answer";
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(mu_);
    sink = diagnostics_;
  }
  if (sink) {
    sink(text);
  } else {
    std::cerr << "nivar-gateway-sim: " << text << std::endl;
  }
}

PtyServer::Applied PtyServer::TakeFaults(std::string_view message) {
  std::lock_guard<std::mutex> lock(mu_);
  Applied applied;
  if (faults_.count == 0) return applied;
  if (!faults_.commands.empty()) {
    const auto cmd = PeekCommand(message);
    if (!cmd || faults_.commands.count(*cmd) == 0) return applied;
  }
  applied.active = true;
  applied.faults = faults_;
  if (faults_.count > 0) --faults_.count;
  return applied;
}

bool PtyServer::HandleLine(std::string line) {
  if (line.compare(0, kPrefix.size(), kPrefix) != 0) {
    // The gateway's console takes other lines; they are not requests and
    // it answers none of them.
    Refuse(line + kRequestEnd, "it does not start with \"js \"");
    return true;
  }
  const std::string message = line.substr(kPrefix.size());
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(message);
    if (log_ >= 0) {
      // Secrets never reach the log in the clear (a plant file's password).
      const std::string entry = MaskSecrets(message) + kLineEnd;
      [[maybe_unused]] auto n = write(log_, entry.data(), entry.size());
    }
  }

  const Applied applied = TakeFaults(message);
  const Faults& f = applied.faults;
  if (applied.active) {
    if (f.delay.count() > 0 && WaitForStop(f.delay)) return true;
    if (f.unplug) {
      ClosePty();
      return false;
    }
    if (f.silent) return true;
  }
  std::string reply;
  const auto cmd = PeekCommand(message);
  if (applied.active && f.fail_response && cmd && IsResponseCommand(*cmd)) {
    // A refusal: the gateway did not carry the command out.
    reply = ResponseReply(*cmd, -1);
  } else {
    reply = model_.Handle(message);
  }
  bool line_end = true;
  if (applied.active) {
    // The command has been carried out; only its answer is spoilt on the way.
    if (f.garbage) reply = kGarbage;
    if (f.invalid_utf8) reply.insert(reply.size() / 2, kNotUtf8);
    if (f.cut) {
      reply.resize(reply.size() / 2);
      line_end = false;
    }
  }
  if (!WriteAll(line + kLineEnd)) return true;
  if (applied.active && f.babble) {
    Babble();
    return true;
  }
  if (line_end) reply += kLineEnd;
  WriteAll(reply);
  return true;
}

void PtyServer::Babble() {
  // Reply-like bytes that never reach a line end, until stopped or unplugged.
  std::string filler;
  while (filler.size() < kBabbleChunk) filler += "{\"cmd\":11,\"arg\":{\"chunk_num\":250}}";
  filler.resize(kBabbleChunk);
  while (!stopping_ && !unplugging_) {
    if (!WriteAll(filler)) return;
  }
}

bool PtyServer::WriteAll(std::string_view bytes) {
  const unsigned baud = baud_;
  if (baud == 0) return WriteNow(bytes);
  // A UART hands a byte over once its last bit has arrived: byte k (from 0)
  // is written no earlier than start + (k + 1) byte times.
  using Clock = std::chrono::steady_clock;
  const auto start = std::max(Clock::now(), line_free_);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto elapsed = Clock::now() - start;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    const auto arrived = ns <= 0 ? std::size_t{0}
                                 : static_cast<std::size_t>(ns * static_cast<std::int64_t>(baud) /
                                                            (kBitsPerByte * kNsPerSecond));
    const std::size_t due = std::min(arrived, bytes.size());
    if (due > sent) {
      if (!WriteNow(bytes.substr(sent, due - sent))) return false;
      sent = due;
      continue;
    }
    if (WaitForStop(WireTime(sent + 1, baud) - elapsed)) return false;
  }
  line_free_ = start + WireTime(bytes.size(), baud);
  return true;
}

bool PtyServer::WriteNow(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The client has not read what we sent yet.
    std::array<pollfd, 2> pfds{{{master_, POLLOUT, 0}, {wake_, POLLIN, 0}}};
    if (poll(pfds.data(), pfds.size(), -1) < 0 && errno != EINTR) return false;
    if (pfds[1].revents != 0) return false;
  }
  return true;
}

}  // namespace nivar::sim

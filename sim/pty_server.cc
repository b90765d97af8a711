#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyServer::PtyServer(GatewayModel& model) : model_(model) {}

PtyServer::~PtyServer() {
  Stop();
  CloseAll();
}

void PtyServer::CloseAll() {
  for (int* fd : {&master_, &slave_, &wake_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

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

void PtyServer::SetFaults(Faults f) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_ = std::move(f);
}

std::vector<std::string> PtyServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

bool PtyServer::SetLogFile(const std::string& path, std::string* err) {
  std::lock_guard<std::mutex> lock(mu_);
  log_ = std::ofstream(path, std::ios::binary | std::ios::app);
  if (!log_) {
    if (err) *err = "cannot open " + path;
    return false;
  }
  return true;
}

bool PtyServer::WaitForStop(std::chrono::milliseconds timeout) {
  pollfd pfd{wake_, POLLIN, 0};
  return poll(&pfd, 1, static_cast<int>(timeout.count())) > 0 || stopping_;
}

void PtyServer::Serve() {
  std::string pending;
  bool overflow = false;  // dropping a request that grew past kMaxRequestBytes
  std::string chunk(kReadChunk, '\0');
  while (!stopping_) {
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
    // Requests may arrive in pieces; one is complete at its CR.
    for (std::size_t end; (end = pending.find(kRequestEnd)) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (overflow) {
        // Answered like any request that cannot be read, so the exchanges
        // stay paired.
        overflow = false;
        WriteAll(std::string(kPrefix) + kLineEnd);
        WriteAll(model_.Handle("") + kLineEnd);
        continue;
      }
      HandleLine(std::move(line));
      if (stopping_) return;
    }
    if (pending.size() > kMaxRequestBytes) {
      pending.clear();
      overflow = true;
    }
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

void PtyServer::HandleLine(std::string line) {
  // A client that ends its lines with CR LF leaves the LF at the start of
  // the next request.
  const std::size_t start = line.find_first_not_of(kLineEnd);
  if (start == std::string::npos) return;
  line.erase(0, start);
  const std::string message =
      line.compare(0, kPrefix.size(), kPrefix) == 0 ? line.substr(kPrefix.size()) : line;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(message);
    if (log_.is_open()) log_ << message << kLineEnd << std::flush;
  }

  const Applied applied = TakeFaults(message);
  const Faults& f = applied.faults;
  if (applied.active) {
    if (f.delay.count() > 0 && WaitForStop(f.delay)) return;
    if (f.silent) return;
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
  if (!WriteAll(line + kLineEnd)) return;
  if (line_end) reply += kLineEnd;
  WriteAll(reply);
}

bool PtyServer::WriteAll(std::string_view bytes) {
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

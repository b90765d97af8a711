#include "link/usb_link.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include "link/serial_line.h"
#include "protocol/startup_reads.h"
#include "protocol/utf8.h"
#include "protocol/wire.h"

namespace nivar {

std::string UsbHardwareId(int vid, int pid, std::string_view serial, std::string_view location) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "USB VID:PID=%04X:%04X", vid & 0xFFFF, pid & 0xFFFF);
  std::string out = ids;
  if (!serial.empty()) out.append(" SER=").append(serial);
  if (!location.empty()) out.append(" LOCATION=").append(location);
  return out;
}

bool IsGatewayPort(const SerialPortInfo& port) {
  return port.hwid.find("28E9") != std::string::npos || port.hwid.find("0483") != std::string::npos;
}

bool PortNameLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      // Compare the digit runs as numbers without converting: strip leading
      // zeros, then the longer run is the larger.
      std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
      while (ra.size() > 1 && ra[0] == '0') ra.remove_prefix(1);
      while (rb.size() > 1 && rb[0] == '0') rb.remove_prefix(1);
      if (ra.size() != rb.size()) return ra.size() < rb.size();
      if (ra != rb) return ra < rb;
      i = ie, j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i, ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal by number, e.g. "COM01" vs "COM1": any fixed order
}

std::string FrameRequest(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 4);
  line.append("js ").append(message).push_back('\r');
  return line;
}

// ---------------------------------------------------------------------------
// The link

struct UsbLink::Port {
  SerialLine line;
  std::string pending;  // bytes read past the last line end
  std::array<char, 4096> chunk{};
};

UsbLink::UsbLink(FatalHook fatal, ConsoleSink console)
    : port_(std::make_unique<Port>()), fatal_(std::move(fatal)), console_(std::move(console)) {
  if (!console_) console_ = WriteConsole;
}

UsbLink::~UsbLink() { port_->line.Close(); }

SerialLine::NativeHandle UsbLink::native_handle() const { return port_->line.native_handle(); }

int UsbLink::OpenPort(const std::string& device) { return port_->line.Open(device, kBaudRate); }

bool UsbLink::InitSerial(const PortEnumerator& enumerate) {
  std::vector<SerialPortInfo> ports = enumerate();
  std::stable_sort(ports.begin(), ports.end(),
                   [](const auto& a, const auto& b) { return PortNameLess(a.device, b.device); });
  port_problem_.reset();
  for (const auto& p : ports) {
    if (!IsGatewayPort(p)) continue;
    if (const int error = OpenPort(p.device); error != 0) {
      // Keep looking, but keep the reason: "no gateway found" would send the
      // installer looking for a cable fault when the fix is a group or a
      // program to close.
      PortProblem problem = DescribePortProblem(p.device, error);
      console_(problem.message);
      if (!port_problem_) port_problem_ = std::move(problem);
      continue;
    }
    port_name_ = p.device;
    open_ = true;
    port_problem_.reset();
    break;
  }
  return open_;
}

UsbLink::ReadStatus UsbLink::ReadLine(std::string& line) {
  using Clock = std::chrono::steady_clock;
  Port& p = *port_;
  line.clear();
  auto take_line = [&](std::size_t from) {
    const auto nl = p.pending.find('\n', from);
    if (nl == std::string::npos) return false;
    line = p.pending.substr(0, nl + 1);
    p.pending.erase(0, nl + 1);
    return true;
  };
  // A line may already be waiting from the previous read.
  if (take_line(0)) return ReadStatus::kLine;

  const auto deadline = Clock::now() + limits_.max_time;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ReadStatus::kError;  // still streaming: never a line
    // The time-out runs from the last byte: a long line at line rate keeps
    // arriving and is read whole, while a gateway that stops mid-line ends
    // the read one time-out after its last byte.
    const bool bounded_by_deadline = left < limits_.byte_timeout;
    const auto wait = bounded_by_deadline ? left : limits_.byte_timeout;

    std::size_t got = 0;
    const SerialLine::Read read = p.line.ReadSome(p.chunk, wait, got);

    if (got > 0) {
      const std::size_t from = p.pending.size();
      p.pending.append(p.chunk.data(), got);
      if (take_line(from)) return ReadStatus::kLine;
      if (p.pending.size() > limits_.max_bytes) {
        p.pending.clear();
        return ReadStatus::kError;
      }
      continue;
    }
    if (read == SerialLine::Read::kTimeout) {
      if (bounded_by_deadline) return ReadStatus::kError;
      // The line time-out is not an error: hand back what arrived, if anything.
      line.swap(p.pending);
      p.pending.clear();
      return ReadStatus::kTimeout;
    }
    // A port error, or the end of the line: an unplugged gateway's port
    // reads as end of file.
    return ReadStatus::kError;
  }
}

bool UsbLink::Attempt(std::string_view request_line, std::string& reply) {
  std::this_thread::sleep_for(kPause);
  // Drop whatever a late answer to an earlier, timed-out exchange left on
  // the line, so this request is paired with its own reply.
  port_->line.DropInput();
  port_->pending.clear();

  // Where the system bounds a write, a line's write gets the time a line's
  // read may take.
  if (!port_->line.WriteAll(request_line, limits_.max_time)) return false;

  std::string echo;
  if (ReadLine(echo) == ReadStatus::kError) return false;
  std::this_thread::sleep_for(kPause);
  if (ReadLine(reply) == ReadStatus::kError) return false;
  return IsValidUtf8(reply);
}

namespace {

// The message of a request line, without the "js " and CR that frame it.
std::string_view RequestMessage(std::string_view line) {
  if (line.starts_with("js ")) line.remove_prefix(3);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string UsbLink::ReadLineUSB(std::string_view request_line) {
  if (!open_) throw NoLinkError("USB link is not open");
  {
    std::unique_lock<std::mutex> lock(WriteCmdMutex);
    // The first caller to give up has raised the error and the application
    // is closing; the others only need to stop.
    if (failed_) throw FatalError("Fatal Error 1");
    if (observer_) observer_("request", RequestMessage(request_line));
    std::string reply;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (Attempt(request_line, reply)) {
        if (observer_) observer_("reply", reply);
        return reply;
      }
      console_("fail");
    }
    failed_ = true;
    if (observer_) observer_("note", "no answer after three attempts: Fatal Error 1");
  }
  // Released before the close begins, so a UI thread waiting for the link is
  // free to carry the close out.
  RaiseFatal(fatal_, "Fatal Error 1");
}

void UsbLink::ReadStartup(StartupTexts& texts) {
  for (const StartupRead& read : kUsbStartupReads)
    texts.*read.reply = ReadLineUSB(FrameRequest(read.message));
}

std::string UsbLink::WriteCmd(std::string_view message) {
  return ReadLineUSB(FrameRequest(message));
}

std::string UsbLink::ReadControllerList() { return ReadLineUSB(FrameRequest(kCmd11)); }

}  // namespace nivar

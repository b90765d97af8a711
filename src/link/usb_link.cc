#include "link/usb_link.h"

#include <fcntl.h>
#include <libserialport.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>  // must precede Asio under C++20 with GCC 12

#include "protocol/startup_reads.h"
#include "protocol/utf8.h"
#include "protocol/wire.h"

namespace nivar {

namespace asio = boost::asio;

std::string UsbHardwareId(int vid, int pid, std::string_view serial, std::string_view location) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "USB VID:PID=%04X:%04X", vid & 0xFFFF, pid & 0xFFFF);
  std::string out = ids;
  if (!serial.empty()) out.append(" SER=").append(serial);
  if (!location.empty()) out.append(" LOCATION=").append(location);
  return out;
}

std::vector<SerialPortInfo> EnumerateSerialPorts() {
  std::vector<SerialPortInfo> out;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return out;
  for (sp_port** p = ports; *p; ++p) {
    SerialPortInfo info;
    info.device = sp_get_port_name(*p);
    if (const char* d = sp_get_port_description(*p)) info.description = d;
    info.hwid = "n/a";
    int vid = 0, pid = 0;
    if (sp_get_port_transport(*p) == SP_TRANSPORT_USB &&
        sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
      const char* serial = sp_get_port_usb_serial(*p);
      int bus = 0, address = 0;
      std::string location;
      if (sp_get_port_usb_bus_address(*p, &bus, &address) == SP_OK)
        location = std::to_string(bus) + "-" + std::to_string(address);
      info.hwid = UsbHardwareId(vid, pid, serial ? serial : "", location);
    }
    out.push_back(std::move(info));
  }
  sp_free_port_list(ports);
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
  Port() : port(io), timer(io) {}

  boost::asio::io_context io;
  boost::asio::serial_port port;
  boost::asio::steady_timer timer;
  std::string pending;  // bytes read past the last line end
  std::array<char, 4096> chunk{};
};

UsbLink::UsbLink(FatalHook fatal, ConsoleSink console)
    : port_(std::make_unique<Port>()), fatal_(std::move(fatal)), console_(std::move(console)) {
  if (!console_) console_ = WriteConsole;
}

UsbLink::~UsbLink() {
  boost::system::error_code ec;
  port_->port.close(ec);
}

int UsbLink::native_handle() const {
  return port_->port.is_open() ? port_->port.native_handle() : -1;
}

int UsbLink::OpenPort(const std::string& device) {
  // Opened by hand rather than by serial_port::open, which leaves the
  // descriptor inheritable: a browser started from the wizard must not carry
  // the gateway's line. O_NONBLOCK keeps open from waiting for a carrier.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  auto fail = [fd](int error) {
    ::close(fd);
    return error;
  };
  // Two programs reading one gateway each get half of its lines.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(errno);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CREAD | CLOCAL;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno);

  using Base = asio::serial_port_base;
  boost::system::error_code ec;
  port_->port.assign(fd, ec);
  if (ec) return fail(ec.value());
  // Each setting explicitly: a port keeps whatever the last program left.
  port_->port.set_option(Base::baud_rate(kBaudRate), ec);
  if (!ec) port_->port.set_option(Base::character_size(8), ec);
  if (!ec) port_->port.set_option(Base::parity(Base::parity::none), ec);
  if (!ec) port_->port.set_option(Base::stop_bits(Base::stop_bits::one), ec);
  if (!ec) port_->port.set_option(Base::flow_control(Base::flow_control::none), ec);
  if (ec) {
    boost::system::error_code ignored;
    port_->port.close(ignored);  // owns fd now
    return ec.value() != 0 ? ec.value() : EIO;
  }
  return 0;
}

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
    bool timed_out = false;
    boost::system::error_code read_ec;
    p.timer.expires_after(wait);
    p.port.async_read_some(asio::buffer(p.chunk),
                           [&](const boost::system::error_code& ec, std::size_t n) {
                             read_ec = ec;
                             got = n;
                             p.timer.cancel();
                           });
    p.timer.async_wait([&](const boost::system::error_code& ec) {
      if (!ec) {
        timed_out = true;
        boost::system::error_code ignored;
        p.port.cancel(ignored);
      }
    });
    p.io.restart();
    p.io.run();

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
    if (timed_out) {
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
  ::tcflush(port_->port.native_handle(), TCIFLUSH);
  port_->pending.clear();

  boost::system::error_code ec;
  asio::write(port_->port, asio::buffer(request_line.data(), request_line.size()), ec);
  if (ec) return false;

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

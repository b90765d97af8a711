#include "link/usb_link.h"

#include <libserialport.h>
#include <termios.h>

#include <algorithm>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <thread>

#include "link/utf8.h"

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
  return port.hwid.find("28E9") != std::string::npos ||
         port.hwid.find("0483") != std::string::npos;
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

UsbLink::UsbLink(FatalHook fatal, ConsoleSink console)
    : port_(io_), fatal_(std::move(fatal)), console_(std::move(console)) {
  if (!console_) console_ = WriteConsole;
}

UsbLink::~UsbLink() {
  boost::system::error_code ec;
  port_.close(ec);
}

bool UsbLink::InitSerial(const PortEnumerator& enumerate) {
  std::vector<SerialPortInfo> ports = enumerate();
  std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    return PortNameLess(a.device, b.device);
  });
  for (const auto& p : ports) {
    if (!IsGatewayPort(p)) continue;
    boost::system::error_code ec;
    port_.open(p.device, ec);
    if (!ec) port_.set_option(asio::serial_port_base::baud_rate(kBaudRate), ec);
    if (ec) {
      // Another program may hold the port; say so and try the next match
      // rather than giving up on USB altogether.
      console_("cannot open " + p.device + ": " + ec.message());
      boost::system::error_code ignored;
      port_.close(ignored);
      continue;
    }
    port_name_ = p.device;
    open_ = true;
    break;
  }
  return open_;
}

UsbLink::ReadStatus UsbLink::ReadLine(std::string& line) {
  line.clear();
  // A line may already be waiting from the previous read.
  if (auto nl = pending_.find('\n'); nl != std::string::npos) {
    line = pending_.substr(0, nl + 1);
    pending_.erase(0, nl + 1);
    return ReadStatus::kLine;
  }
  boost::system::error_code read_ec;
  bool timed_out = false;
  asio::steady_timer timer(io_, kReadTimeout);
  asio::async_read_until(port_, asio::dynamic_buffer(pending_), '\n',
                         [&](const boost::system::error_code& ec, std::size_t) {
                           read_ec = ec;
                           timer.cancel();
                         });
  timer.async_wait([&](const boost::system::error_code& ec) {
    if (!ec) {
      timed_out = true;
      boost::system::error_code ignored;
      port_.cancel(ignored);
    }
  });
  io_.restart();
  io_.run();

  if (auto nl = pending_.find('\n'); nl != std::string::npos) {
    line = pending_.substr(0, nl + 1);
    pending_.erase(0, nl + 1);
    return ReadStatus::kLine;
  }
  if (timed_out) {
    // The line time-out is not an error: hand back what arrived, if anything.
    line.swap(pending_);
    pending_.clear();
    return ReadStatus::kTimeout;
  }
  (void)read_ec;
  return ReadStatus::kError;
}

bool UsbLink::Attempt(std::string_view request_line, std::string& reply) {
  std::this_thread::sleep_for(kPause);
  // Drop whatever a late answer to an earlier, timed-out exchange left on
  // the line, so this request is paired with its own reply.
  ::tcflush(port_.native_handle(), TCIFLUSH);
  pending_.clear();

  boost::system::error_code ec;
  asio::write(port_, asio::buffer(request_line.data(), request_line.size()), ec);
  if (ec) return false;

  std::string echo;
  if (ReadLine(echo) == ReadStatus::kError) return false;
  std::this_thread::sleep_for(kPause);
  if (ReadLine(reply) == ReadStatus::kError) return false;
  return IsValidUtf8(reply);
}

std::string UsbLink::ReadLineUSB(std::string_view request_line) {
  if (!open_) throw NoLinkError("USB link is not open");
  {
    std::unique_lock<std::mutex> lock(WriteCmdMutex);
    std::string reply;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (Attempt(request_line, reply)) return reply;
      console_("fail");
    }
  }
  // Released before the close begins, so a UI thread waiting for the link is
  // free to carry the close out.
  RaiseFatal(fatal_, "Fatal Error 1");
}

}  // namespace nivar

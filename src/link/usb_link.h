#pragma once
/// The USB serial link to the gateway.
///
/// The gateway shows up as a USB CDC serial port whose hardware id carries
/// vendor 28E9 or 0483. A request goes out as one line, "js " + message + CR;
/// the gateway echoes a line and then sends its reply line, both ended by LF.
/// Exchanges take turns under `WriteCmdMutex`, so a timer's poll and a button
/// press never interleave on the wire.

#include <utility>  // must precede Asio under C++20 with GCC 12

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/fatal.h"

namespace nivar {

/// One serial port as the system lists it.
struct SerialPortInfo {
  std::string device;       // e.g. /dev/ttyACM0
  std::string description;  // not consulted when choosing
  std::string hwid;         // "USB VID:PID=0483:5740 SER=... LOCATION=..." or "n/a"
};

using PortEnumerator = std::function<std::vector<SerialPortInfo>()>;

/// Lists the system's serial ports with libserialport.
std::vector<SerialPortInfo> EnumerateSerialPorts();

/// The hardware-id text the common serial tools print for a USB port:
/// upper-case hex ids, SER and LOCATION only when known.
std::string UsbHardwareId(int vid, int pid, std::string_view serial, std::string_view location);

/// True when the hardware id names the gateway's vendor ids (a plain,
/// case-sensitive substring test, as the gateway's installers expect).
bool IsGatewayPort(const SerialPortInfo& port);

/// Port names in order with digit runs compared as numbers (ttyACM2 before
/// ttyACM10, COM9 before COM10).
bool PortNameLess(std::string_view a, std::string_view b);

/// "js " + message + CR.
std::string FrameRequest(std::string_view message);

class UsbLink {
 public:
  static constexpr unsigned kBaudRate = 115200;
  static constexpr std::chrono::milliseconds kReadTimeout{1500};
  static constexpr std::chrono::milliseconds kPause{10};
  static constexpr int kAttempts = 3;

  explicit UsbLink(FatalHook fatal = nullptr, ConsoleSink console = WriteConsole);
  ~UsbLink();
  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;

  /// Opens the first gateway port in name order. Returns whether the port
  /// is open. A matching port that cannot be opened is reported on the
  /// console and the next match is tried.
  bool InitSerial(const PortEnumerator& enumerate = EnumerateSerialPorts);

  bool is_open() const { return open_; }
  const std::string& port_name() const { return port_name_; }

  /// One exchange: sends `request_line` (already framed) and returns the
  /// gateway's second line, decoded as UTF-8 with its line end. A silent
  /// gateway yields empty text after two timed-out reads. After three failed
  /// attempts the fatal hook gets "Fatal Error 1" and FatalError is thrown.
  std::string ReadLineUSB(std::string_view request_line);

  void set_fatal_hook(FatalHook fatal) { fatal_ = std::move(fatal); }

 private:
  enum class ReadStatus { kLine, kTimeout, kError };
  ReadStatus ReadLine(std::string& line);
  bool Attempt(std::string_view request_line, std::string& reply);

  // Guards one exchange on the wire: the request line and both reply reads.
  std::mutex WriteCmdMutex;
  boost::asio::io_context io_;
  boost::asio::serial_port port_;
  std::string pending_;  // bytes read past the last line end
  bool open_ = false;
  std::string port_name_;
  FatalHook fatal_;
  ConsoleSink console_;
};

}  // namespace nivar

#pragma once
/// The USB serial link to the gateway.
///
/// The gateway shows up as a USB CDC serial port whose hardware id carries
/// vendor 28E9 or 0483. A request goes out as one line, "js " + message + CR;
/// the gateway echoes a line and then sends its reply line, both ended by LF.
/// Exchanges take turns under `WriteCmdMutex`, so a timer's poll and a button
/// press never interleave on the wire. The serial I/O itself is the
/// system's SerialLine (serial_line.h: Asio on Linux, the Win32
/// communications API on Windows), so users of this header see neither.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/exchange_observer.h"
#include "link/link.h"
#include "link/port_problem.h"
#include "link/serial_line.h"
#include "protocol/fatal.h"

namespace nivar {

struct StartupTexts;

/// One serial port as the system lists it.
struct SerialPortInfo {
  std::string device;       // e.g. /dev/ttyACM0, COM3
  std::string description;  // not consulted when choosing
  std::string hwid;         // "USB VID:PID=0483:5740 SER=... LOCATION=..." or "n/a"
};

using PortEnumerator = std::function<std::vector<SerialPortInfo>()>;

/// Lists the system's serial ports: with libserialport on Linux
/// (serial_ports_posix.cc), from the device tree's ports class on Windows
/// (serial_ports_win32.cc), where a port's USB ids come from its device id
/// (ParseWindowsHardwareId) and the hardware-id text is made as on Linux.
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

/// The bounds of one line read. The defaults suit a gateway at 115200 baud;
/// tests shorten them to reach the limits quickly.
struct LineLimits {
  /// The longest silence allowed before the first byte and between bytes.
  /// A line that keeps arriving is read whole however long it is.
  std::chrono::milliseconds byte_timeout{1500};
  /// A line longer than this fails the attempt. 1 MiB is fifteen times the
  /// 250-controller list (70 kB), and bounds memory when the line runs
  /// faster than a real UART (a pty, a USB CDC port).
  std::size_t max_bytes = std::size_t{1} << 20;
  /// A line still arriving after this fails the attempt: a gateway that
  /// streams without ever ending its line cannot hold the link. 30 s is
  /// 345 kB at 115200 baud, five times the largest reply a real plant sends.
  std::chrono::milliseconds max_time{30000};
};

/// The USB link: the wizard's when a gateway port opens at start-up, and
/// nivarctl's for "usb" or a device path.
class UsbLink : public Link {
 public:
  static constexpr unsigned kBaudRate = 115200;
  static constexpr std::chrono::milliseconds kPause{10};
  static constexpr int kAttempts = 3;

  explicit UsbLink(FatalHook fatal = nullptr, ConsoleSink console = WriteConsole);
  ~UsbLink() override;
  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;

  /// Opens the first gateway port in name order: 115200 baud, 8 data bits,
  /// no parity, one stop bit, no flow control, not inherited by programs
  /// the wizard starts, and held so no second program talks over the wizard
  /// (an exclusive lock on Linux; Windows opens a COM port for one program). Returns
  /// whether the port is open. A matching port that cannot be opened is
  /// described on the console and in `port_problem`, and the next match is
  /// tried.
  bool InitSerial(const PortEnumerator& enumerate = EnumerateSerialPorts);

  bool is_open() const { return open_; }
  const std::string& port_name() const { return port_name_; }

  /// The first matching port that could not be opened during InitSerial;
  /// empty once a port has opened (or when none was refused).
  std::optional<PortProblem> port_problem() const { return port_problem_; }

  /// The open port's file descriptor (Linux) or HANDLE (Windows);
  /// SerialLine::kNoHandle when closed (for checks on its settings).
  SerialLine::NativeHandle native_handle() const;

  /// One exchange: sends `request_line` (already framed) and returns the
  /// gateway's second line, decoded as UTF-8 with its line end. A silent
  /// gateway yields empty text after two timed-out reads. After three failed
  /// attempts the fatal hook gets "Fatal Error 1" and FatalError is thrown;
  /// the link then stays failed: later exchanges throw FatalError at once,
  /// without the hook and without touching the wire, so one unplugged gateway
  /// raises one error however many callers were waiting.
  std::string ReadLineUSB(std::string_view request_line);

  /// The start-up reads (kUsbStartupReads), one exchange each in their
  /// order, into `texts`. Fails as ReadLineUSB.
  void ReadStartup(StartupTexts& texts);

  // Link: each message framed as one request line.
  std::string WriteCmd(std::string_view message) override;
  std::string ReadControllerList() override;
  /// The open port's device; empty while closed.
  std::string address() const override { return port_name_; }
  LinkKind kind() const override { return LinkKind::kUsb; }

  void set_fatal_hook(FatalHook fatal) { fatal_ = std::move(fatal); }
  /// Sees each request (without its "js " and CR) and each reply. Set it
  /// before the first exchange.
  void set_observer(ExchangeObserver observer) { observer_ = std::move(observer); }
  void set_line_limits(const LineLimits& limits) { limits_ = limits; }

 private:
  struct Port;
  enum class ReadStatus { kLine, kTimeout, kError };
  ReadStatus ReadLine(std::string& line);
  bool Attempt(std::string_view request_line, std::string& reply);
  int OpenPort(const std::string& device);

  // Guards one exchange on the wire: the request line and both reply reads.
  std::mutex WriteCmdMutex;
  std::unique_ptr<Port> port_;
  bool open_ = false;
  bool failed_ = false;  // three attempts failed; guarded by WriteCmdMutex
  std::string port_name_;
  std::optional<PortProblem> port_problem_;
  LineLimits limits_;
  FatalHook fatal_;
  ConsoleSink console_;
  ExchangeObserver observer_;
};

}  // namespace nivar

#pragma once
/// The serial line under the USB link, one file per system behind this
/// header: Asio over a termios descriptor on Linux (serial_line_posix.cc),
/// the Win32 communications API on Windows (serial_line_win32.cc). It opens a port for this
/// program alone at a given rate, 8 data bits, no parity, one stop bit and no
/// flow control; reads what arrives within a time-out; writes whole. The
/// lines, their framing and their limits are the link's (usb_link.cc).

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace nivar {

class SerialLine {
 public:
#ifdef _WIN32
  using NativeHandle = void*;  // the port's HANDLE
  static constexpr NativeHandle kNoHandle = nullptr;
#else
  using NativeHandle = int;  // the port's descriptor
  static constexpr NativeHandle kNoHandle = -1;
#endif

  SerialLine();
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  /// Opens `device` at `baud`, 8N1, no flow control, not inherited by
  /// programs this one starts, and held against a second program. 0 when
  /// open, else the system's error code: an errno value on Linux, a
  /// GetLastError() value on Windows (what DescribePortProblem takes).
  int Open(const std::string& device, unsigned baud);
  void Close();
  bool is_open() const;
  /// kNoHandle while closed.
  NativeHandle native_handle() const;

  enum class Read { kData, kTimeout, kError };
  /// Waits up to `wait` for bytes and returns as soon as some arrived, with
  /// their count in `got`. kError: the port failed or the device went (an
  /// unplugged gateway).
  Read ReadSome(std::span<char> into, std::chrono::milliseconds wait, std::size_t& got);

  /// Sends every byte; false on a port error (or, where the system can bound
  /// a write, when `bound` passed first).
  bool WriteAll(std::string_view bytes, std::chrono::milliseconds bound);

  /// Drops what arrived and was not read yet.
  void DropInput();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nivar

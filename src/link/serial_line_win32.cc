// The serial line on Windows, on the Win32 communications API: a COM port is
// opened for this program alone (Windows shares no serial port), its handle
// is not inherited, and each read waits with the port's own time-outs
// (COMMTIMEOUTS), returning as soon as a byte is there.

#include <windows.h>

#include <algorithm>
#include <limits>

#include "link/serial_line.h"
#include "protocol/wide_text.h"

namespace nivar {

namespace {

DWORD MillisecondsOf(std::chrono::milliseconds wait) {
  // A zero constant with the settings below would return at once: the
  // shortest wait is 1 ms; MAXDWORD itself means something else.
  const auto ms = std::max<std::chrono::milliseconds::rep>(wait.count(), 1);
  return static_cast<DWORD>(
      std::min<std::chrono::milliseconds::rep>(ms, std::numeric_limits<DWORD>::max() - 1));
}

// "COM12" and "\\.\COM12" alike: the device namespace, which names COM10
// and above too.
std::wstring DevicePath(const std::string& device) {
  std::wstring path = WideOf(device);
  if (path.rfind(L"\\\\", 0) != 0) path = L"\\\\.\\" + path;
  return path;
}

}  // namespace

struct SerialLine::Impl {
  HANDLE port = INVALID_HANDLE_VALUE;
};

SerialLine::SerialLine() : impl_(std::make_unique<Impl>()) {}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Close() {
  if (impl_->port == INVALID_HANDLE_VALUE) return;
  CloseHandle(impl_->port);
  impl_->port = INVALID_HANDLE_VALUE;
}

bool SerialLine::is_open() const { return impl_->port != INVALID_HANDLE_VALUE; }

SerialLine::NativeHandle SerialLine::native_handle() const {
  return is_open() ? impl_->port : kNoHandle;
}

int SerialLine::Open(const std::string& device, unsigned baud) {
  Close();
  // No sharing, and no security attributes: the handle is this program's
  // alone and not inherited, so a browser started from the wizard does not
  // carry it. A port another program has open fails with
  // ERROR_ACCESS_DENIED, which DescribePortProblem words for the installer.
  const HANDLE port = CreateFileW(DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  auto fail = [port] {
    const int error = static_cast<int>(GetLastError());
    CloseHandle(port);
    return error != 0 ? error : ERROR_GEN_FAILURE;
  };
  // Each setting explicitly: a port keeps whatever the last program left.
  // DTR and RTS are raised, as opening a tty on Linux does; a CDC gateway may
  // wait for DTR before it sends.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) return fail();
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(port, &dcb)) return fail();
  impl_->port = port;
  return 0;
}

SerialLine::Read SerialLine::ReadSome(std::span<char> into, std::chrono::milliseconds wait,
                                      std::size_t& got) {
  got = 0;
  if (!is_open()) return Read::kError;
  // MAXDWORD interval and multiplier with a constant: the read returns as
  // soon as a byte is there, with what is there, or after the constant with
  // nothing, as a read on Linux with its timer does.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = MAXDWORD;
  t.ReadTotalTimeoutConstant = MillisecondsOf(wait);
  if (!SetCommTimeouts(impl_->port, &t)) return Read::kError;
  DWORD n = 0;
  const DWORD size =
      static_cast<DWORD>(std::min<std::size_t>(into.size(), std::numeric_limits<DWORD>::max()));
  // A failed read is a port error; an unplugged gateway's port fails its
  // reads.
  if (!ReadFile(impl_->port, into.data(), size, &n, nullptr)) return Read::kError;
  if (n == 0) return Read::kTimeout;
  got = n;
  return Read::kData;
}

bool SerialLine::WriteAll(std::string_view bytes, std::chrono::milliseconds bound) {
  if (!is_open()) return false;
  // Bounded: a port that stops taking bytes (a driver that hangs) fails the
  // attempt instead of holding the link.
  COMMTIMEOUTS t{};
  if (!GetCommTimeouts(impl_->port, &t)) return false;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = MillisecondsOf(bound);
  if (!SetCommTimeouts(impl_->port, &t)) return false;
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD size =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    if (!WriteFile(impl_->port, bytes.data(), size, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

void SerialLine::DropInput() {
  if (is_open()) PurgeComm(impl_->port, PURGE_RXCLEAR);
}

}  // namespace nivar

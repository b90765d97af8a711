// The serial line on Windows, through libserialport: a COM port is opened
// for this program alone (Windows shares no serial port), its handle is not
// inherited, and reads wait with libserialport's own time-outs.

#include <windows.h>
// windows.h first: libserialport.h declares its Windows handle type with it.
#include <libserialport.h>

#include <algorithm>
#include <limits>

#include "link/serial_line.h"

namespace nivar {

namespace {

// The system's code for what libserialport reports: its own errors carry
// none, so they get the nearest Windows code.
int ErrorOf(sp_return result) {
  switch (result) {
    case SP_ERR_FAIL: {
      const int code = sp_last_error_code();
      return code != 0 ? code : ERROR_GEN_FAILURE;
    }
    case SP_ERR_MEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SP_ERR_SUPP:
      return ERROR_NOT_SUPPORTED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

unsigned TimeoutOf(std::chrono::milliseconds wait) {
  // libserialport reads 0 as "wait for ever": the shortest wait is 1 ms.
  const auto ms = std::max<std::chrono::milliseconds::rep>(wait.count(), 1);
  return static_cast<unsigned>(
      std::min<std::chrono::milliseconds::rep>(ms, std::numeric_limits<unsigned>::max()));
}

}  // namespace

struct SerialLine::Impl {
  sp_port* port = nullptr;
};

SerialLine::SerialLine() : impl_(std::make_unique<Impl>()) {}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Close() {
  if (!impl_->port) return;
  sp_close(impl_->port);
  sp_free_port(impl_->port);
  impl_->port = nullptr;
}

bool SerialLine::is_open() const { return impl_->port != nullptr; }

SerialLine::NativeHandle SerialLine::native_handle() const {
  void* handle = nullptr;
  if (!impl_->port || sp_get_port_handle(impl_->port, &handle) != SP_OK) return kNoHandle;
  return handle;
}

int SerialLine::Open(const std::string& device, unsigned baud) {
  Close();
  sp_port* port = nullptr;
  if (const sp_return r = sp_get_port_by_name(device.c_str(), &port); r != SP_OK) return ErrorOf(r);
  // A COM port opens for one program at a time: a port another program has
  // open fails here with ERROR_ACCESS_DENIED, which DescribePortProblem
  // words for the installer. The handle libserialport makes is not
  // inheritable, so a browser started from the wizard does not carry it.
  if (const sp_return r = sp_open(port, SP_MODE_READ_WRITE); r != SP_OK) {
    const int error = ErrorOf(r);
    sp_free_port(port);
    return error;
  }
  // Each setting explicitly: a port keeps whatever the last program left.
  // DTR and RTS are raised, as opening a tty on Linux does; a CDC gateway may
  // wait for DTR before it sends.
  sp_port_config* config = nullptr;
  sp_return r = sp_new_config(&config);
  if (r == SP_OK) r = sp_set_config_baudrate(config, static_cast<int>(baud));
  if (r == SP_OK) r = sp_set_config_bits(config, 8);
  if (r == SP_OK) r = sp_set_config_parity(config, SP_PARITY_NONE);
  if (r == SP_OK) r = sp_set_config_stopbits(config, 1);
  if (r == SP_OK) r = sp_set_config_rts(config, SP_RTS_ON);
  if (r == SP_OK) r = sp_set_config_cts(config, SP_CTS_IGNORE);
  if (r == SP_OK) r = sp_set_config_dtr(config, SP_DTR_ON);
  if (r == SP_OK) r = sp_set_config_dsr(config, SP_DSR_IGNORE);
  if (r == SP_OK) r = sp_set_config_xon_xoff(config, SP_XONXOFF_DISABLED);
  if (r == SP_OK) r = sp_set_config(port, config);
  const int error = r == SP_OK ? 0 : ErrorOf(r);
  if (config) sp_free_config(config);
  if (error != 0) {
    sp_close(port);
    sp_free_port(port);
    return error;
  }
  impl_->port = port;
  return 0;
}

SerialLine::Read SerialLine::ReadSome(std::span<char> into, std::chrono::milliseconds wait,
                                      std::size_t& got) {
  got = 0;
  if (!impl_->port) return Read::kError;
  // Returns as soon as at least one byte is there, as a read on Linux does.
  const sp_return r = sp_blocking_read_next(impl_->port, into.data(), into.size(), TimeoutOf(wait));
  if (r < 0) return Read::kError;  // a port error; an unplugged gateway's port fails its reads
  if (r == 0) return Read::kTimeout;
  got = static_cast<std::size_t>(r);
  return Read::kData;
}

bool SerialLine::WriteAll(std::string_view bytes, std::chrono::milliseconds bound) {
  if (!impl_->port) return false;
  if (bytes.empty()) return true;
  // Bounded: a port that stops taking bytes (a driver that hangs) fails the
  // attempt instead of holding the link.
  const sp_return r = sp_blocking_write(impl_->port, bytes.data(), bytes.size(), TimeoutOf(bound));
  return r >= 0 && static_cast<std::size_t>(r) == bytes.size();
}

void SerialLine::DropInput() {
  if (impl_->port) sp_flush(impl_->port, SP_BUF_INPUT);
}

}  // namespace nivar

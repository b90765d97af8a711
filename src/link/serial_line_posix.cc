// The serial line on Linux: the port opened by hand (close-on-exec, an
// exclusive flock, raw termios), then driven by Asio's serial_port with a
// timer for the read time-out.

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <utility>  // must precede Asio under C++20 with GCC 12

#include "link/serial_line.h"

namespace nivar {

namespace asio = boost::asio;

struct SerialLine::Impl {
  Impl() : port(io), timer(io) {}

  asio::io_context io;
  asio::serial_port port;
  asio::steady_timer timer;
};

SerialLine::SerialLine() : impl_(std::make_unique<Impl>()) {}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Close() {
  boost::system::error_code ignored;
  impl_->port.close(ignored);
}

bool SerialLine::is_open() const { return impl_->port.is_open(); }

SerialLine::NativeHandle SerialLine::native_handle() const {
  return impl_->port.is_open() ? impl_->port.native_handle() : kNoHandle;
}

int SerialLine::Open(const std::string& device, unsigned baud) {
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
  impl_->port.assign(fd, ec);
  if (ec) return fail(ec.value());
  // Each setting explicitly: a port keeps whatever the last program left.
  impl_->port.set_option(Base::baud_rate(baud), ec);
  if (!ec) impl_->port.set_option(Base::character_size(8), ec);
  if (!ec) impl_->port.set_option(Base::parity(Base::parity::none), ec);
  if (!ec) impl_->port.set_option(Base::stop_bits(Base::stop_bits::one), ec);
  if (!ec) impl_->port.set_option(Base::flow_control(Base::flow_control::none), ec);
  if (ec) {
    Close();  // owns fd now
    return ec.value() != 0 ? ec.value() : EIO;
  }
  return 0;
}

SerialLine::Read SerialLine::ReadSome(std::span<char> into, std::chrono::milliseconds wait,
                                      std::size_t& got) {
  Impl& p = *impl_;
  got = 0;
  bool timed_out = false;
  boost::system::error_code read_ec;
  p.timer.expires_after(wait);
  p.port.async_read_some(asio::buffer(into.data(), into.size()),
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
  if (got > 0) return Read::kData;
  if (timed_out) return Read::kTimeout;
  // A port error, or the end of the line: an unplugged gateway's port reads
  // as end of file.
  return Read::kError;
}

bool SerialLine::WriteAll(std::string_view bytes, std::chrono::milliseconds) {
  // A tty without flow control takes the bytes; the write is not bounded.
  boost::system::error_code ec;
  asio::write(impl_->port, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

void SerialLine::DropInput() { ::tcflush(impl_->port.native_handle(), TCIFLUSH); }

}  // namespace nivar

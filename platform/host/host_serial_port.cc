// The serial port on Linux: a termios device (a real /dev/ttyS*, a USB adapter, or the
// pseudo-terminal of the modem simulator).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/host/host_serial_port.h"

namespace tks {
namespace {

speed_t termios_speed(int speed) {
  switch (speed) {
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw SerialError(kErrorBadSerialName, "the line has no speed " + std::to_string(speed));
  }
}

tcflag_t character_size(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

std::string describe(const std::string& device, int errno_value) { return device + ": " + std::strerror(errno_value); }

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class TermiosSerialPort : public SerialPort {
 public:
  TermiosSerialPort(const std::string& device, const SerialSettings& settings)
      : device_(device), speed_(settings.speed) {
    // Non-blocking, so that the open does not wait for a carrier the modem has not got yet.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      const int e = errno;
      throw SerialError(e == EACCES || e == EPERM ? kErrorSerialPermission : kErrorDeviceUnavailable,
                        describe(device, e));
    }
    try {
      configure(settings);
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
      throw;
    }
  }

  ~TermiosSerialPort() override { close(); }

  void write(std::string_view bytes) override {
    // Generous: ten times the time the bytes take on the line, and never less than two seconds.
    const double limit = 2.0 + 10.0 * static_cast<double>(bytes.size()) * 10.0 / speed_;
    const double deadline = monotonic_seconds() + limit;
    size_t done = 0;
    while (done < bytes.size()) {
      if (fd_ < 0) throw SerialError(kErrorDeviceIo, device_ + ": the port is closed");
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw SerialError(kErrorDeviceIo, describe(device_, errno));
      const double left = deadline - monotonic_seconds();
      if (left <= 0) throw SerialError(kErrorDeviceTimeout, device_ + ": the line does not take what is written");
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000.0)));
      if (p.revents & (POLLERR | POLLHUP)) throw SerialError(kErrorDeviceIo, device_ + ": the line was lost");
    }
  }

  size_t waiting() override {
    if (next_ < filled_) return filled_ - next_;
    if (fd_ < 0) return 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        next_ = 0;
        filled_ = static_cast<size_t>(n);
        return filled_;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      // With VMIN 1 a non-blocking read without data says EAGAIN; an end of file means the
      // device was hung up (the other end of a pseudo-terminal closed), EIO that it is gone.
      throw SerialError(kErrorDeviceIo, n == 0 ? device_ + ": the line was lost" : describe(device_, errno));
    }
  }

  char read_one() override {
    if (next_ >= filled_ && waiting() == 0) return '\0';
    return buffer_[next_++];
  }

  bool wait_for_input(double max_seconds) override {
    if (next_ < filled_) return true;
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const double ms = std::ceil(std::max(0.0, max_seconds) * 1000.0);
    const int r = ::poll(&p, 1, ms > 3600e3 ? 3600 * 1000 : static_cast<int>(ms));
    return r > 0;
  }

  void close() override {
    if (fd_ < 0) return;
    // What was written still goes out, then DTR drops so that the modem hangs up. A device
    // without modem lines (a pseudo-terminal) refuses the ioctl, which does not matter: HUPCL
    // drops the line again at the close.
    ::tcdrain(fd_);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    // The exclusive mark outlives the close on a device that stays open elsewhere (the
    // simulator's pseudo-terminal), and would keep the next call out.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    next_ = filled_ = 0;
  }

 private:
  void configure(const SerialSettings& settings) {
    if (!::isatty(fd_)) throw SerialError(kErrorDeviceUnavailable, device_ + ": not a serial port");
    // Nobody else may open the line while the call runs.
    ::ioctl(fd_, TIOCEXCL);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) throw SerialError(kErrorDeviceUnavailable, describe(device_, errno));
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL: the carrier line does not gate reading (the modem reports a lost carrier in
    // words); HUPCL: the last close drops DTR.
    t.c_cflag |= character_size(settings.data_bits) | CREAD | CLOCAL | HUPCL;
    if (settings.parity != 'N') t.c_cflag |= PARENB;
    if (settings.parity == 'O') t.c_cflag |= PARODD;
    if (settings.stop_bits == 2) t.c_cflag |= CSTOPB;
    // VMIN 1 makes a non-blocking read without data report EAGAIN, so that an end of file
    // can only mean a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t speed = termios_speed(settings.speed);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) throw SerialError(kErrorDeviceUnavailable, describe(device_, errno));
    ::tcflush(fd_, TCIOFLUSH);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIS, &lines);
  }

  std::string device_;
  int speed_;
  int fd_ = -1;
  std::array<char, 512> buffer_{};
  size_t next_ = 0, filled_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> open_host_serial_port(std::string_view open_text) {
  const SerialSettings settings = parse_port_open_text(open_text);
  return std::make_unique<TermiosSerialPort>(serial_device_path(settings.port), settings);
}

}  // namespace tks

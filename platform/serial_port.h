// The serial port the modem hangs on. The accessory sees it as a PC BASIC program saw a COM
// port: opened from a port-open text ("COM2: 1200,N,8,1"), written to, asked how many received
// characters wait in the input buffer, read one character at a time, and closed, which drops
// DTR so that a Hayes modem hangs up.
//
// The interface is abstract so that the call can be tested on a pseudo-terminal or a scripted
// fake; the real implementation is termios on a Linux device (host/host_serial_port.h), which
// programs reach through Platform::open_serial_port.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tks {

// Error numbers of the serial layer, as the system's error report names them.
constexpr int kErrorDeviceTimeout = 24;      // the line would not take what was written
constexpr int kErrorDeviceIo = 57;           // a read or write failed; the line was lost
constexpr int kErrorBadSerialName = 64;      // the port-open text cannot be understood
constexpr int kErrorDeviceUnavailable = 68;  // the device is missing, busy or not a serial port
constexpr int kErrorSerialPermission = 70;   // the device may not be opened by this user

class SerialError : public std::runtime_error {
 public:
  SerialError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// What a port-open text asks for: "COM1:" or "COM2:", then blank, speed, parity, data bits,
// stop bits, separated by commas ("COM2: 1200,N,8,1"). Blanks around the parts are allowed.
struct SerialSettings {
  int port = 0;  // 1 or 2
  int speed = 0;
  char parity = 'N';  // N, E, O
  int data_bits = 8;  // 5 to 8
  int stop_bits = 1;  // 1 or 2
  bool operator==(const SerialSettings&) const = default;
};

// Throws SerialError (kErrorBadSerialName) for a text it cannot use: another port, a speed the
// serial line does not have, parity, data or stop bits out of range, anything left over.
SerialSettings parse_port_open_text(std::string_view text);

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Sends the bytes as they are (the caller adds the carriage return a modem command needs).
  // Throws SerialError.
  virtual void write(std::string_view bytes) = 0;
  // How many received characters wait in the input buffer, without waiting. Throws SerialError
  // when the line has been lost (the other end closed, an I/O error).
  virtual size_t waiting() = 0;
  // Takes one character from the input buffer; only after waiting() said there is one.
  virtual char read_one() = 0;
  // Blocks until input arrives, the line is lost, or the time has passed, without spinning.
  // True when waiting() has something to say (a character or a lost line).
  virtual bool wait_for_input(double max_seconds) = 0;
  // Ends the use of the port and drops DTR. Harmless when already closed.
  virtual void close() = 0;
};

// The device path for COM1 or COM2 from the environment.
std::string serial_device_path(int port);

}  // namespace tks

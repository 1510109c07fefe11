// The serial port on the real machine: a Linux tty device driven through termios.
#pragma once

#include <memory>
#include <string_view>

#include "platform/serial_port.h"

namespace tks {

// Opens the device that stands for the port: COM1 is TKS_COM1 (default /dev/ttyS0), COM2
// TKS_COM2 (default /dev/ttyS1). Raw 8-bit input with the settings' speed and framing, no
// handshake, modem control lines ignored for reading, DTR dropped at close. Throws SerialError.
std::unique_ptr<SerialPort> open_host_serial_port(std::string_view open_text);

}  // namespace tks

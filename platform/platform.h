// The platform a program runs on, chosen at start from TKS_CLOCK:
//   sim   the simulated PC (platform/sim), for every test, benchmark and demo;
//   host  the real Linux machine (platform/host), the default.
// On both, an interactive screen is shown on the user's terminal through curses
// (platform/curses): the simulated PC has clocks of its own, not a screen of its own.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/terminal.h"
#include "platform/clock_device.h"
#include "platform/command_processor.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"

namespace tks {

struct Platform {
  std::unique_ptr<ClockDevice> clock;
  std::unique_ptr<Speaker> speaker;
  std::unique_ptr<CommandProcessor> command_processor;

  // Takes over the user's terminal (standard input and output) for an interactive screen. Throws
  // std::runtime_error with a message for the user when there is none, or it cannot show the
  // screen (interactive_terminal_problem).
  std::unique_ptr<InteractiveTerminal> open_terminal() const;

  // Opens the serial port a port-open text names ("COM2: 1200,N,8,1"). On both platforms it is a
  // device of this machine: the simulated PC's modem is the pseudo-terminal actssim makes, which
  // TKS_COM2 names. Throws SerialError.
  std::unique_ptr<SerialPort> open_serial_port(std::string_view open_text) const;
};

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the platform that TKS_CLOCK names; throws PlatformError with a message for the user.
std::unique_ptr<Platform> make_platform();
// The same for a program's start: when the platform cannot be built, says why on standard error
// as "PROGRAM: message" and returns nullptr.
std::unique_ptr<Platform> make_platform_for(const char* program);

// Why the terminal TERM names cannot show the 80 x 25 screen, as one sentence for the user; ""
// when it can. Needs no platform and touches nothing: a program asks before it writes or locks
// anything.
std::string interactive_terminal_problem();

// Gives a terminal taken over by open_terminal back in the modes it had; harmless when none is.
// For whoever reports a failure on the way out while the terminal is still taken over.
void restore_terminal();

}  // namespace tks

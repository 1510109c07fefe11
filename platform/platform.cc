#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "common/journal_stream.h"
#include "platform/curses/ncurses_terminal.h"
#include "platform/host/host_platform.h"
#include "platform/host/host_serial_port.h"
#include "platform/sim/sim_platform.h"

namespace tks {

std::unique_ptr<InteractiveTerminal> Platform::open_terminal() const { return std::make_unique<NcursesTerminal>(); }

std::unique_ptr<SerialPort> Platform::open_serial_port(std::string_view open_text) const {
  return open_host_serial_port(open_text);
}

std::unique_ptr<Platform> make_platform() {
  const char* value = std::getenv("TKS_CLOCK");
  const std::string_view name = value == nullptr ? "" : value;
  if (name == "sim") return make_sim_platform();
  if (name.empty() || name == "host") return make_host_platform();
  throw PlatformError("TKS_CLOCK must be \"sim\" (the simulated PC) or \"host\" (this machine), not \"" +
                      std::string(name) + "\"");
}

std::unique_ptr<Platform> make_platform_for(const char* program) {
  try {
    return make_platform();
  } catch (const PlatformError& e) {
    std::fprintf(stderr, "%s%s: %s\n", journal_mark(STDERR_FILENO, kJournalError), program, e.what());
    return nullptr;
  }
}

std::string interactive_terminal_problem() { return terminal_type_problem(std::getenv("TERM")); }

void restore_terminal() { NcursesTerminal::restore(); }

}  // namespace tks

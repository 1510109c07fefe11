#include "platform/platform.h"

#include <cstdlib>
#include <string_view>

#include "platform/curses/ncurses_terminal.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_speaker.h"
#include "platform/sim/sim_platform.h"

namespace tks {

std::unique_ptr<InteractiveTerminal> Platform::open_terminal() const { return std::make_unique<NcursesTerminal>(); }

std::unique_ptr<Platform> make_platform() {
  const char* value = std::getenv("TKS_CLOCK");
  const std::string_view name = value == nullptr ? "" : value;
  auto platform = std::make_unique<Platform>();
  platform->command_processor = std::make_unique<ShellCommandProcessor>();
  if (name == "sim") {
    try {
      platform->clock = make_sim_clock();
    } catch (const std::exception& e) {
      throw PlatformError(e.what());
    }
    platform->speaker = make_sim_speaker();
  } else if (name.empty() || name == "host") {
    platform->clock = make_host_clock();
    platform->speaker = make_host_speaker();
  } else {
    throw PlatformError("TKS_CLOCK must be \"sim\" (the simulated PC) or \"host\" (this machine), not \"" +
                        std::string(name) + "\"");
  }
  return platform;
}

std::string interactive_terminal_problem() { return terminal_type_problem(std::getenv("TERM")); }

void restore_terminal() { NcursesTerminal::restore(); }

}  // namespace tks

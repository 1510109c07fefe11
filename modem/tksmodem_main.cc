// tksmodem, the time-service accessory: takes no arguments ("--help", "-h" and "--version" alone
// only say what it is; a word beginning with "--" otherwise refuses the command line, status 2;
// any other arguments are ignored); TKS names the directory of the data file, TKS_CLOCK the PC it
// runs on, TKS_COM1/TKS_COM2 the serial devices of COM1/COM2.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/data_directory_lock.h"
#include "common/file_io.h"
#include "common/program_info.h"
#include "common/stored_correction.h"
#include "common/terminal.h"
#include "modem/accessory.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "usage: tksmodem         one call to the NIST dial-up time service (ACTS)\n"
    "       tksmodem --help | -h | --version\n"
    "\n"
    "The time-service accessory of TICKSMITH, started from ticksmith's Display\n"
    "menu: it dials the service through a Hayes modem, measures the PC clock\n"
    "against it and stores the correction in tksdata.dat; it never sets the clock.\n"
    "It needs an 80x25 terminal that can move the cursor (TERM such as xterm or\n"
    "linux).\n"
    "\n"
    "Environment:\n"
    "  TKS                 the directory of tksdata.dat (unset: the current one)\n"
    "  TKS_COM1, TKS_COM2  the serial devices of COM1 and COM2 (default\n"
    "                      /dev/ttyS0 and /dev/ttyS1)\n"
    "  TKS_CLOCK           host (this machine's clock, the default) or sim\n"
    "  TKS_SIM             the simulated PC's state (default: tkssim.dat in TKS)\n"
    "  TERM                the terminal type\n"
    "\n"
    "Files in the TKS directory:\n"
    "  tksdata.dat   the state shared with ticksmith; it must exist\n"
    "  tksdata.lck   the lock: one TICKSMITH program at a time uses the directory\n"
    "\n"
    "Exit status:\n"
    "  0  a correction was measured and stored, or the setup screen was left\n"
    "     with Esc\n"
    "  1  no correction was measured (a line says why)\n"
    "  2  the command line has an option tksmodem does not know; nothing was done\n"
    "  3  another TICKSMITH program held the data directory; nothing was touched\n"
    "\n"
    "See tksmodem(1).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tks;
  // A question about the program is answered before anything is built, read or opened.
  if (const InfoRequest request = info_request(command_tail(argc, argv)); request != InfoRequest::kNone) {
    const std::string version = std::string("tksmodem ") + kAccessoryVersion + ", " + kAccessoryReleaseDate;
    return answer_info_request(request, "tksmodem", kUsage, version.c_str());
  }
  // An option it does not know is a mistake to say, not a call to make: ignored, "tksmodem
  // --hlep" would dial the telephone.
  if (const std::string option = refused_option(command_tail(argc, argv)); !option.empty()) {
    return refuse_option("tksmodem", option, kUsage);
  }
  // A terminal that cannot show the screen ends the run before anything is written or locked.
  if (const std::string problem = interactive_terminal_problem(); !problem.empty()) {
    std::fprintf(stderr, "tksmodem: %s\n", problem.c_str());
    return 1;
  }

  const std::unique_ptr<Platform> platform = make_platform_for("tksmodem");
  if (!platform) return 1;

  const std::string path = accessory_data_path(std::getenv("TKS"));
  if (const int error = check_file_opens(path); error != 0) {
    // Nothing is taken over or touched: three lines where the cursor stands.
    Screen lines;
    lines.set_echo(stdout);
    report_missing_data_file(lines, error);
    lines.set_echo(nullptr);
    return 1;
  }

  // One holder of the directory at a time; started from ticksmith, the accessory shares its
  // holding. Started alone beside another holder it says so and touches nothing.
  const std::string directory = path.substr(0, path.size() - std::string_view(kDataFileName).size());
  const DataDirectoryLock lock(directory, 0.0);
  if (lock.outcome() == DataDirectoryLock::Outcome::kBusy) {
    std::printf("    The data directory %s is in use by another TICKSMITH program\n",
                directory.empty() ? "./" : directory.c_str());
    std::printf("    (ticksmith A, an interactive session or tksmodem). Exiting TICKSMITH by Modem.\n");
    return 3;
  }
  if (lock.outcome() == DataDirectoryLock::Outcome::kFailed) {
    std::printf("    The data directory cannot be locked (%s). Exiting TICKSMITH by Modem.\n", lock.failure().c_str());
    return 1;
  }

  std::unique_ptr<InteractiveTerminal> terminal;
  try {
    terminal = platform->open_terminal();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "tksmodem: %s\n", e.what());
    return 1;
  }

  Screen screen;
  Console console(screen, *terminal, terminal.get());
  Accessory accessory(*platform->clock, console);
  accessory.data_path = path;
  accessory.open_port = [&platform](std::string_view open_text) { return platform->open_serial_port(open_text); };
  int status = 1;
  try {
    status = run_accessory(accessory);
  } catch (const FileError& e) {
    terminal.reset();
    std::fprintf(stderr, "TKSMODEM stopped on error %d (%s): %s\n", e.number(), file_error_text(e.number()).c_str(),
                 e.what());
    return 1;
  } catch (const std::exception& e) {
    terminal.reset();
    std::fprintf(stderr, "TKSMODEM stopped: %s\n", e.what());
    return 1;
  }
  terminal.reset();
  if (!accessory.failure_detail.empty()) std::fprintf(stderr, "tksmodem: %s\n", accessory.failure_detail.c_str());
  return status;
}

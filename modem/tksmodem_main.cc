// tksmodem, the time-service accessory: takes no arguments; TKS names the directory of the
// data file, TKS_CLOCK the PC it runs on, TKS_COM1/TKS_COM2 the serial devices of COM1/COM2.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/console.h"
#include "common/data_directory_lock.h"
#include "common/file_error.h"
#include "modem/accessory.h"
#include "platform/host/ncurses_terminal.h"
#include "platform/keyboard.h"
#include "platform/platform.h"

int main() {
  using namespace tks;
  std::unique_ptr<Platform> platform;
  try {
    platform = make_platform();
  } catch (const PlatformError& e) {
    std::fprintf(stderr, "tksmodem: %s\n", e.what());
    return 1;
  }

  const std::string path = modem_data_path(std::getenv("TKS"));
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

  std::unique_ptr<NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<NcursesTerminal>();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "tksmodem: %s\n", e.what());
    return 1;
  }

  Screen screen;
  Console console(screen, *terminal, terminal.get());
  Accessory accessory(*platform->clock, console);
  accessory.data_path = path;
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

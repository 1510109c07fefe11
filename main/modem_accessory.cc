#include "main/modem_accessory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/file_io.h"
#include "common/file_trust.h"
#include "main/mode_change.h"
#include "main/start.h"

namespace tks {
namespace {

constexpr const char* kAccessoryName = "tksmodem";

// A file of the TKS directory is looked at through the directory's descriptor (file_io.h).
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return file_status(path, st) && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable tksmodem along PATH, as the shell would find it. An empty entry means the
// current directory; the result always holds a "/", so the shell runs that file and searches no
// further.
std::string search_path_for_accessory() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string_view entries(path);
  size_t begin = 0;
  for (;;) {
    const size_t end = entries.find(':', begin);
    std::string directory(entries.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (directory.empty()) directory = ".";
    std::string candidate = directory + "/" + kAccessoryName;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string_view::npos) return "";
    begin = end + 1;
  }
}

// Why a run that may set the clock must not start the accessory `program`, or "": it runs with
// the run's rights, so it must be a file of root or of the run's user that nobody else can write.
std::string untrusted_accessory_reason(const Session& s, const std::string& program) {
  if (!s.may_set_clock) return "";
  struct stat st {};
  if (!file_status(program, st)) return "";  // gone since it was found: the shell says so
  if (std::string problem = holder_problem(st); !problem.empty()) return "the accessory " + program + " " + problem;
  return "";
}

}  // namespace

std::string accessory_program(const Session& s) {
  if (s.tks_directory.empty()) {
    if (std::string found = search_path_for_accessory(); !found.empty()) return found;
  } else if (std::string path = s.tks_directory + kAccessoryName; is_executable_file(path)) {
    return path;
  }
  // Installed beside ticksmith.
  if (s.program_directory.empty()) return "";
  const std::string beside = s.program_directory + kAccessoryName;
  return is_executable_file(beside) ? beside : "";
}

std::string shell_quoted(std::string_view text) {
  // Inside single quotes the shell takes every character as it is; a single quote itself ends the
  // quoted part, is written escaped, and a new quoted part begins.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void start_modem_accessory(Session& s) {
  Screen& screen = s.screen();
  // The accessory reads the data file and writes it back with its correction in record 27, so
  // it must see what this run holds now.
  store_data_file(s.data_file_path, s.records);
  screen.clear();
  // Looked for afresh each time, so an accessory installed while the program runs is found.
  const std::string program = accessory_program(s);
  if (program.empty()) {
    screen.locate(10, 10);
    screen.print("TKSMODEM.EXE accessory is not available.");
    screen.locate(11, 10);
    screen.print("Please enquire with the author about obtaining TKSMODEM.");
    screen.new_line();
    screen.new_line();
    s.console.wait_for_any_key();
    return;
  }
  if (const std::string reason = untrusted_accessory_reason(s, program); !reason.empty()) {
    screen.locate(10, 1);
    screen.print_line("TICKSMITH may set the clock and takes no orders from files others can write: " + reason +
                      ". It was not started.");
    screen.new_line();
    s.console.wait_for_any_key();
    return;
  }

  s.console.show();
  std::fflush(stdout);
  Terminal* terminal = s.console.terminal();
  if (terminal != nullptr) terminal->suspend();
  // Whatever the accessory's outcome, what it left in the data file is taken over. It shares this
  // program's holding of the data directory: the two are one holder, one after the other.
  {
    std::optional<DataDirectoryLock::SharedWithChild> shared;
    if (s.directory_lock != nullptr) shared.emplace(*s.directory_lock);
    s.platform.command_processor->run(shell_quoted(program), std::nullopt);
  }
  // The key prompt goes below what the accessory left on the terminal, where the terminal can.
  const bool prompted = terminal != nullptr && terminal->wait_for_key_while_suspended("Press any key to continue...");
  if (terminal != nullptr) terminal->resume();

  load_data_file(s.data_file_path, s.records);
  check_carried_fraction(s);
  compute_zone_days(s);
  s.display_offset = s.records.time_service_correction;
  if (!prompted) s.console.wait_for_any_key();
}

}  // namespace tks

#include "main/start.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/file_error.h"
#include "common/number_text.h"
#include "main/adjustment.h"
#include "main/time_modes.h"
#include "platform/clock_sources.h"
#include "platform/keyboard.h"
#include "common/text.h"

namespace tks {
namespace {

}  // namespace

bool is_auto_mode_tail(std::string_view tail) {
  const std::string_view t = trim_blanks(tail);
  return t == "A" || t == "a";
}

void set_file_paths(Session& s, const char* tks_value) {
  s.tks_directory = std::string(trim_blanks(tks_value == nullptr ? "" : tks_value));
  if (!s.tks_directory.empty() && s.tks_directory.back() != '/') s.tks_directory += '/';
  s.data_file_path = s.tks_directory + "tksdata.dat";
  s.doc_file_path = s.tks_directory + "tks550.txt";
  s.history_file_path = s.tks_directory + "history.tks";
}

int prepare_session(Session& s) {
  s.rtc_present = detect_rtc(s.clock());
  const int error = check_file_opens(s.data_file_path);
  if (error == kErrorFileNotFound) {
    create_data_file(s.data_file_path, s.rtc_present);
  } else if (error == kErrorPathFileAccess || error == kErrorPathNotFound) {
    s.screen().print_line("The data file name or path is not correct.");
    s.screen().print_line("You have to modify the command line or tks variable and restart TICKSMITH.");
    return 1;
  } else if (error != 0) {
    s.screen().print_line("Error Number: " + plain_number_text(static_cast<int64_t>(error)) + " " +
                               "   Exiting TICKSMITH ...");
    return 1;
  }
  load_data_file(s.data_file_path, s);
  compute_zone_days(s);
  s.display_offset = s.time_service_correction;
  return 0;
}

void apply_colour_scheme(Session& s) {
  bool accepted = false;
  if (std::fabs(s.colour_scheme) < 2147483647.5) {
    const auto n = static_cast<int32_t>(std::nearbyint(s.colour_scheme));
    int foreground = n / 100;
    int background = n % 10;
    if (foreground == background) {  // both 0 included
      foreground = 10;
      background = 1;
    }
    accepted = s.screen().set_colour(foreground, background);
  }
  if (!accepted) {
    s.colour_scheme = 1001.0;
    s.screen().set_colour(10, 1);
  }
  s.text_foreground = s.screen().foreground();
  s.text_background = s.screen().background();
}

int start_from_colours(Session& s, const InteractiveEntry& interactive) {
  for (;;) {
    apply_colour_scheme(s);
    if (s.system_type == 2.0 && s.rtc_present && !sync_dos_to_rtc(s.clock(), s.dos_ahead_of_rtc)) {
      report_problem(s, "The real-time clock is not running; the DOS clock was not set from it.");
    }
    if (s.auto_mode) {
      const bool set = automatic_adjustment(s);
      store_data_file(s.data_file_path, s);
      return set ? 0 : 1;
    }
    const int status = interactive(s);
    if (status != kRestartFromColours) return status;
  }
}

int run_ticksmith(const std::string& tail, const InteractiveEntry& interactive) {
  std::unique_ptr<Platform> platform;
  try {
    platform = make_platform();
  } catch (const PlatformError& e) {
    std::fprintf(stderr, "ticksmith: %s\n", e.what());
    return 1;
  }
  Screen screen;
  // Until an interactive screen takes over, everything the program writes goes to standard
  // output as lines; Auto mode never takes over the terminal at all.
  screen.set_echo(stdout);
  NoKeyboard no_keyboard;
  Console console(screen, no_keyboard, nullptr);
  Session s(*platform, console);
  s.auto_mode = is_auto_mode_tail(tail);
  set_file_paths(s, std::getenv("TKS"));
  try {
    if (const int status = prepare_session(s); status != 0) return status;
    return start_from_colours(s, interactive);
  } catch (const AutoModeDateRefused&) {
    return 1;
  } catch (const FileError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "TICKSMITH stopped on error %d (%s): %s\n", e.number(), file_error_text(e.number()).c_str(),
                 e.what());
    return 1;
  }
}

}  // namespace tks

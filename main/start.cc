#include "main/start.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/data_directory_lock.h"
#include "common/file_io.h"
#include "common/file_trust.h"
#include "common/journal_stream.h"
#include "common/keyboard.h"
#include "common/number_text.h"
#include "common/program_info.h"
#include "common/text.h"
#include "main/automatic_adjustment.h"
#include "main/clock_keeping.h"
#include "main/installed_files.h"
#include "main/mode_change.h"
#include "main/notices.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

std::string directory_name(const Session& s) {
  return s.tks_directory.empty() ? std::string("the current directory") : s.tks_directory;
}

int report_wrong_path(Session& s) {
  report_line(s, Gravity::kError, "The data file name or path is not correct.");
  report_line(s, Gravity::kError, "You have to modify the command line or tks variable and restart TICKSMITH.");
  return kExitNothingDone;
}

int refuse_untrusted(Session& s, const std::string& reason) {
  report_line(s, Gravity::kError,
              "TICKSMITH may set the clock and takes no orders from files others can write: " + reason +
                  ". Nothing was changed.");
  return kExitNothingDone;
}

// Opens the TKS directory once and, from then on, reaches its files through that descriptor (the
// anchor), so that a run judges the very directory it uses. A run that may set the clock follows
// the path one component at a time, every directory on the way and every link judged, and then
// judges the directory and the data file themselves. Returns 0 to go on, or the exit status.
int open_data_directory(Session& s, std::optional<DirectoryAnchor>& anchor) {
  const PathRule rule = s.may_set_clock ? PathRule::kFull : PathRule::kNone;
  PathWalk walk = open_directory_path(s.tks_directory, rule);
  const std::string shown = s.tks_directory.empty() ? std::string(".") : s.tks_directory;
  if (!walk.ok()) {
    if (!walk.refusal.empty()) {
      return refuse_untrusted(s, "the data directory " + shown + " leads through " + walk.refusal);
    }
    // A directory that is not there holds nothing to take orders from, and is not looked for
    // again by its path: the run ends here.
    if (walk.error == ENOENT || walk.error == ENOTDIR) return report_wrong_path(s);
    if (s.may_set_clock) {
      return refuse_untrusted(s, "the data directory " + shown + " cannot be examined: " + std::strerror(walk.error));
    }
    return 0;  // the files' own opens say what is wrong
  }
  anchor.emplace(s.tks_directory, walk.release(), rule);
  if (!s.may_set_clock) return 0;
  if (const std::string reason = untrusted_files_reason(anchor->fd(), s.tks_directory, kDataFileName);
      !reason.empty()) {
    return refuse_untrusted(s, reason);
  }
  return 0;
}

// The lock of the TKS directory, or the exit status when the run cannot go on.
int lock_data_directory(Session& s, DataDirectoryLock& lock) {
  switch (lock.outcome()) {
    case DataDirectoryLock::Outcome::kHeld:
      s.directory_lock = &lock;
      // Only now is it sure that no replacement of the data file is under way.
      remove_stale_temporary_files(s.data_file_path);
      return 0;
    case DataDirectoryLock::Outcome::kNoDirectory:  // the path check reports it
    case DataDirectoryLock::Outcome::kNoAccess: return 0;
    case DataDirectoryLock::Outcome::kBusy:
      // Only a warning: the next run corrects the whole span.
      report_line(s, Gravity::kWarning,
                  "The data directory " + directory_name(s) +
                      " is in use by another TICKSMITH program (ticksmith A, an interactive session or tksmodem).");
      report_line(s, Gravity::kWarning, s.auto_mode ? "No clock adjustment made." : "Try again when it has finished.");
      return kExitBusy;
    case DataDirectoryLock::Outcome::kFailed: break;
  }
  report_line(s, Gravity::kError, "The data directory cannot be locked (" + lock.failure() + "). Nothing was changed.");
  return kExitNothingDone;
}

// Standard output that could not take the report (a closed pipe, a full disk) is said on standard
// error; it never undoes what was done.
int with_report_checked(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error = errno;
  std::fprintf(stderr, "%sticksmith: the report could not be written to standard output (%s).\n",
               journal_mark(STDERR_FILENO, kJournalError), error != 0 ? std::strerror(error) : "write error");
  return status == kExitDone ? kExitPartlyDone : status;
}

}  // namespace

const char* const kTicksmithUsage =
    "usage: ticksmith        the interactive program on an 80x25 terminal\n"
    "       ticksmith A      one unattended correction of the clocks (Auto mode)\n"
    "       ticksmith --help | -h | --version\n"
    "\n"
    "Keeps the PC's clock accurate by its measured rate. The interactive program\n"
    "needs a terminal that can move the cursor (TERM such as xterm or linux); Auto\n"
    "mode needs none and writes its report to standard output.\n"
    "\n"
    "Environment:\n"
    "  TKS                 the directory of the files (unset: the current one)\n"
    "  TKS_CLOCK           host (this machine's clocks, the default) or sim\n"
    "  TKS_SIM             the simulated PC's state (default: tkssim.dat in TKS)\n"
    "  TKS_COM1, TKS_COM2  the modem's serial ports (/dev/ttyS0, /dev/ttyS1)\n"
    "  TKS_LOCK_WAIT       seconds ticksmith A waits for the directory (60)\n"
    "  TERM                the terminal type of the interactive program\n"
    "\n"
    "Files in the TKS directory:\n"
    "  tksdata.dat   the state ticksmith and tksmodem share (created when missing)\n"
    "  tksdata.lck   the lock: one TICKSMITH program at a time uses the directory\n"
    "  history.tks   one line per clock change, when history is on\n"
    "  history.old   the earlier lines, moved aside when history.tks grew too long\n"
    "  tks550.txt    the user's guide (F1)\n"
    "  tksmodem      the modem accessory of the Display menu\n"
    "\n"
    "Exit status:\n"
    "  0  everything was done\n"
    "  1  no clock adjustment was made (the line before says why), or the\n"
    "     interactive program could not start\n"
    "  2  the clocks were corrected, but a later step failed; or the command line\n"
    "     has an option ticksmith does not know (nothing was done)\n"
    "  3  another TICKSMITH program held the data directory; nothing was changed\n"
    "  129  the interactive program's terminal went away (a hangup); the data\n"
    "       file was stored, or standard error says it was not\n"
    "\n"
    "See ticksmith(1).\n";

std::string ticksmith_version_line() { return std::string("ticksmith ") + kProgramVersion + ", " + kReleaseDate; }

bool is_auto_mode_tail(std::string_view tail) {
  const std::string_view t = trim_blanks(tail);
  return t == "A" || t == "a";
}

void set_file_paths(Session& s, const char* tks_value) {
  s.tks_directory = std::string(trim_blanks(tks_value == nullptr ? "" : tks_value));
  if (!s.tks_directory.empty() && s.tks_directory.back() != '/') s.tks_directory += '/';
  s.data_file_path = s.tks_directory + kDataFileName;
  s.doc_file_path = s.tks_directory + kHelpTextName;
  s.history_file_path = s.tks_directory + "history.tks";
  s.program_directory = running_program_directory();
}

void check_carried_fraction(Session& s) {
  if (s.records.dos_ahead_of_rtc >= 0.0 && s.records.dos_ahead_of_rtc < 1.0) return;
  // Only a fraction of a second is ever carried; anything else (a damaged file, NaN) would set the
  // DOS clock that far from the RTC at every start.
  report_warning(s, "The data file's fraction of a second carried ahead of the RTC (" +
                        std::string(trim_blanks(plain_number_text(s.records.dos_ahead_of_rtc))) +
                        ") is not between 0 and 1; it is taken as 0.");
  s.records.dos_ahead_of_rtc = 0.0;
}

int prepare_session(Session& s) {
  s.rtc_present = detect_rtc(s.clock());
  const int error = check_file_opens(s.data_file_path);
  if (error == kErrorFileNotFound) {
    create_data_file(s.data_file_path, s.rtc_present);
  } else if (error == kErrorPathFileAccess || error == kErrorPathNotFound) {
    return report_wrong_path(s);
  } else if (error != 0) {
    report_line(s, Gravity::kError,
                "Error Number: " + plain_number_text(static_cast<int64_t>(error)) + " " + "   Exiting TICKSMITH ...");
    return 1;
  }
  load_data_file(s.data_file_path, s.records);
  check_carried_fraction(s);
  compute_zone_days(s);
  // On the real machine its zone decides local time; before any clock is read for the records.
  follow_machine_zone(s);
  tell_zone_notice(s);
  s.display_offset = s.records.time_service_correction;
  return 0;
}

void apply_colour_scheme(Session& s) {
  bool accepted = false;
  if (std::fabs(s.records.colour_scheme) < 2147483647.5) {
    const auto n = static_cast<int32_t>(std::nearbyint(s.records.colour_scheme));
    int foreground = n / 100;
    int background = n % 10;
    if (foreground == background) {  // both 0 included
      foreground = 10;
      background = 1;
    }
    accepted = s.screen().set_colour(foreground, background);
  }
  if (!accepted) {
    s.records.colour_scheme = 1001.0;
    s.screen().set_colour(10, 1);
  }
  s.text_foreground = s.screen().foreground();
  s.text_background = s.screen().background();
}

int start_from_colours(Session& s, const InteractiveEntry& interactive) {
  for (;;) {
    apply_colour_scheme(s);
    if (s.records.system_type == SystemType::kType2 && s.rtc_present) {
      if (const ClockResult<> copied = sync_dos_to_rtc(s.clock(), s.records.dos_ahead_of_rtc); !copied.done()) {
        report_problem(s, copied.fault() == ClockFault::kRtcStopped
                              ? std::string("The real-time clock is not running; the DOS clock was not set from it.")
                              : "The DOS clock was not set from the real-time clock: " + copied.reason() + ".");
      }
    }
    if (s.auto_mode) {
      // Every clock change stored the data file with its booking; there is nothing left to store.
      if (!automatic_adjustment(s)) return kExitNothingDone;
      return s.something_not_done ? kExitPartlyDone : kExitDone;
    }
    const int status = interactive(s);
    if (status != kRestartFromColours) return status;
  }
}

int run_ticksmith(const std::string& tail, const InteractiveEntry& interactive, const TerminalCheck& terminal_check) {
  // A question about the program is answered before anything is built, read or opened.
  if (const InfoRequest request = info_request(tail); request != InfoRequest::kNone) {
    return answer_info_request(request, "ticksmith", kTicksmithUsage, ticksmith_version_line().c_str());
  }
  // So is an option it does not know: "ticksmith --auto" must not start a session, nor
  // "ticksmith A --dry-run" correct the clock.
  if (const std::string option = refused_option(tail); !option.empty()) {
    return refuse_option("ticksmith", option, kTicksmithUsage);
  }
  const bool auto_mode = is_auto_mode_tail(tail);
  // An interactive run on a terminal that cannot show the screen ends here, before the lock file
  // or the data file is created and before anything is written. Auto mode never needs one.
  if (!auto_mode && terminal_check) {
    if (const std::string problem = terminal_check(); !problem.empty()) {
      std::fprintf(stderr, "ticksmith: %s\n", problem.c_str());
      return kExitNothingDone;
    }
  }
  // A reader of the report that has gone (ticksmith A | head -c 10) must not end the run: a write
  // to it fails instead, and the run finishes what it started.
  std::signal(SIGPIPE, SIG_IGN);
  const std::unique_ptr<Platform> platform = make_platform_for("ticksmith");
  if (!platform) return kExitNothingDone;
  Screen screen;
  // Until an interactive screen takes over, everything the program writes goes to standard
  // output as lines; Auto mode never takes over the terminal at all.
  screen.set_echo(stdout);
  NoKeyboard no_keyboard;
  Console console(screen, no_keyboard, nullptr);
  Session s(*platform, console);
  s.auto_mode = auto_mode;
  s.report_to_journal = is_journal_stream(STDOUT_FILENO, std::getenv("JOURNAL_STREAM"));
  // A failure is also told on standard error, which a shell, cron or the journal may keep apart
  // from the report; where both are one file (a terminal, the journal's one stream), the report's
  // line is enough.
  if (!same_file(STDOUT_FILENO, STDERR_FILENO)) {
    s.problems_to = stderr;
    s.problems_to_journal = is_journal_stream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
  }
  set_file_paths(s, std::getenv("TKS"));
  s.may_set_clock = process_may_set_clock();
  std::optional<DirectoryAnchor> anchor;
  if (const int status = open_data_directory(s, anchor); status != 0) return with_report_checked(status);
  DataDirectoryLock lock(s.tks_directory, s.auto_mode ? auto_mode_lock_wait() : 0.0);
  if (const int status = lock_data_directory(s, lock); status != 0) return with_report_checked(status);
  try {
    if (const int status = prepare_session(s); status != 0) return with_report_checked(status);
    const int status = with_report_checked(start_from_colours(s, interactive));
    // The report is out: a signal held back since a clock change (Session::report_hold) may end
    // the run now.
    s.report_hold.reset();
    return status;
  } catch (const FileError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%sTICKSMITH stopped on error %d (%s): %s\n", journal_mark(STDERR_FILENO, kJournalError),
                 e.number(), file_error_text(e.number()).c_str(), e.what());
    return kExitNothingDone;
  }
}

}  // namespace tks

#include "main/adjustment.h"

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/file_io.h"
#include "common/number_text.h"
#include "common/text.h"
#include "main/history_log.h"
#include "main/time_modes.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

// No clock is set while the present or the new time lies within these fractions of a day of
// midnight (00:00:04.32 and 23:59:51.36): the bounds are the single-precision values of 0.00005
// and 0.9999, widened.
constexpr double kWindowLow = static_cast<double>(0.00005f);
constexpr double kWindowHigh = static_cast<double>(0.9999f);

// Far beyond any date DOS accepts; amounts this large (or not numbers at all, from a damaged data
// file) are refused before any date arithmetic is tried on them.
constexpr double kLargestAmount = 1e13;

bool clear_of_midnight(ClockValue v) {
  const double fraction = v / kSecondsPerDay - std::floor(v / kSecondsPerDay);
  return fraction >= kWindowLow && fraction <= kWindowHigh;
}

bool is_type(const Session& s, double type) { return s.system_type == type; }
bool rtc_path(const Session& s) { return is_type(s, 2.0) && s.rtc_present; }

int16_t refuse_date(Session& s) {
  s.console.clear_area(20, 1, 320);
  s.display_offset = 0.0;
  // Auto mode has no key to wait for; the caller says what the refusal means for the run (the end
  // of it before the correction, a step left undone after it).
  if (s.auto_mode) return kDateRefused;
  s.screen().locate(22, 1);
  s.screen().print("WARNING: The system cannot accept this date. ");
  s.screen().new_line();
  s.console.wait_for_any_key();
  s.screen().locate(22, 1);
  s.screen().write_blanks(80);
  return kDateRefused;
}

// Signals that end a run (a stop from systemd, a hang-up, Ctrl-C) wait while the clocks are set
// and the change is booked; delivered afterwards, they end the program with both done. (SIGKILL
// cannot wait: a kill in that instant is the one way to part the clock from its booking.)
class TerminationDeferred {
 public:
  TerminationDeferred() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~TerminationDeferred() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  TerminationDeferred(const TerminationDeferred&) = delete;
  TerminationDeferred& operator=(const TerminationDeferred&) = delete;

 private:
  sigset_t saved_;
};

const char* const kRtcStopped = "The real-time clock is not running; it was left as it is.";

// The sets themselves, from the moment the target is clear of midnight and in range. Returns the
// result of the DOS set calls; `t` is the last target set, `set_to` the clock value the clocks
// were given (what a reading of the corrected clock gives at the instant of the set), `problems`
// what the user should hear of once the change is booked. On the RTC path only the master clock
// is set here: `dos_to_follow` then says that the DOS clock is still to be derived from it.
int16_t set_clocks(Session& s, double asked, double fraction, bool with_rtc, ClockFields& t, ClockValue& set_to,
                   bool& dos_to_follow, std::vector<std::string>& problems) {
  ClockDevice& clock = s.clock();
  dos_to_follow = false;
  if (with_rtc && !read_rtc_time(clock)) {
    // A stopped RTC would hold the wait for its next second forever: leave it alone this time
    // and set the DOS clock by the amount asked for, as on a machine without an RTC.
    problems.push_back(kRtcStopped);
    with_rtc = false;
    s.display_offset = asked;
  }
  int16_t result = kClocksSet;
  if (with_rtc) {
    t = split_clock_value(read_clock_value(clock) + s.display_offset);
    result = clock.set_dos_date(t.year, t.month, t.day);
    if (result != kClocksSet) return result;
    set_rtc_date(clock, t.year, t.month, t.day);
    set_rtc_time(clock, t.hour, t.minute, t.second);
    const std::string rtc_failure = clock.last_set_failure();
    if (rtc_failure.empty()) {
      // The RTC's second began just before it was written (read_rtc_time), so it now reads the
      // whole seconds of the target; the DOS clock will read that plus the carried fraction.
      set_to = day_number_of(t.year, t.month, t.day) * kSecondsPerDay + 3600.0 * t.hour + 60.0 * t.minute + t.second +
               fraction;
      s.display_offset = fraction - s.dos_ahead_of_rtc + s.display_offset;
      s.dos_ahead_of_rtc = fraction;
      dos_to_follow = true;
      return result;
    }
    // The RTC refused the new time: copying it back into the DOS clock would undo the
    // adjustment, so the DOS clock alone takes the amount asked for.
    problems.push_back("The real-time clock was not set: " + rtc_failure + ".");
    s.display_offset = asked;
  }
  t = split_clock_value(read_clock_value(clock) + s.display_offset);
  result = clock.set_dos_date(t.year, t.month, t.day);
  if (result != kClocksSet) return result;
  result = clock.set_dos_time(t.hour, t.minute, t.second, t.hundredths);
  set_to = read_clock_value(clock);
  return result;
}

std::string refused_set_text(Session& s) {
  const std::string reason = s.clock().last_set_failure();
  return "The clock was not set: " + (reason.empty() ? std::string("the new time was refused") : reason) + ".";
}

void append_history(Session& s, const std::string& line) {
  try {
    append_to_text_file(s.history_file_path, line);
  } catch (const FileError& e) {
    // The clock change stands and is booked; only its line in the log is missing.
    report_problem(s, "History not recorded: " + s.history_file_path + ": " + file_error_text(e.number()) + ".");
  }
}

}  // namespace

void report_problem(Session& s, const std::string& text) {
  s.something_not_done = true;
  report_warning(s, text);
}

void report_warning(Session& s, const std::string& text) {
  Screen& screen = s.screen();
  if (s.console.terminal() == nullptr) {
    // No screen of our own (Auto mode, or before the interactive screen starts): one line of
    // output at the cursor.
    if (screen.cursor_column() != 1) screen.new_line();
    screen.print(text);
    screen.new_line();
    return;
  }
  screen.locate(22, 1);
  screen.write_blanks(160);
  screen.locate(22, 1);
  screen.print(text.substr(0, kScreenColumns));
  screen.new_line();
  s.console.wait_for_any_key();
  s.console.clear_area(22, 1, 160);
}

int16_t apply_adjustment(Session& s, const Booking& book) {
  ClockDevice& clock = s.clock();
  const double asked = s.display_offset;
  const bool with_rtc = rtc_path(s);
  double fraction = 0.0;
  if (with_rtc) {
    const double a = s.display_offset + s.dos_ahead_of_rtc;
    fraction = a - std::floor(a);
    s.display_offset = std::floor(a);
  }
  if (!(std::fabs(s.display_offset) < kLargestAmount)) return refuse_date(s);

  ClockValue target = 0.0;
  for (;;) {
    const ClockValue now = read_clock_value(clock);
    target = now + s.display_offset;
    if (clear_of_midnight(now) && clear_of_midnight(target)) break;
    clock.pause(0.25);
  }
  ClockFields t = split_clock_value(target);
  if (t.year < 1980 || t.year > 2099) return refuse_date(s);

  // The booked data file is ready before any clock moves; if it cannot be, no clock moves.
  std::optional<PendingDataFileStore> pending;
  try {
    pending.emplace(s.data_file_path, s);
  } catch (const FileError& e) {
    report_problem(s, std::string("The clock was not set: the data file cannot be written (") + e.what() + ").");
    s.display_offset = 0.0;
    return kNotBooked;
  }

  std::vector<std::string> problems;
  std::string history;
  int16_t result = kClocksSet;
  bool dos_to_follow = false;
  {
    // From the first set to the commit: the one stretch in which the clock and its booking differ.
    const TerminationDeferred deferred;
    ClockValue set_to = 0.0;
    result = set_clocks(s, asked, fraction, with_rtc, t, set_to, dos_to_follow, problems);
    if (result == kClocksSet) {
      if (s.history_enabled != 0) history = history_line(t, s.display_offset, s.adjustment_factor, s.history_label);
      if (book) book(s, set_to);
      try {
        pending->commit(s);
      } catch (const FileError& e) {
        // Only an overwrite of blocks the file already has, and a rename, could fail here.
        problems.push_back(std::string("The clock was set, but the data file could not be stored (") + e.what() +
                           "): the next correction may repeat this one.");
      }
    }
  }
  // The DOS clock takes the RTC's time plus the carried fraction. Should the run end before this,
  // the start of the next run does the same.
  if (dos_to_follow && !sync_dos_to_rtc(clock, fraction)) problems.push_back(kRtcStopped);
  if (result != kClocksSet) {
    // Nothing is booked: the prepared file goes, the records stay as they were.
    pending.reset();
    problems.push_back(refused_set_text(s));
    s.display_offset = 0.0;
  }
  if (!history.empty()) append_history(s, history);
  for (const std::string& problem : problems) report_problem(s, problem);
  return result;
}

int16_t adjust_and_count(Session& s) {
  return apply_adjustment(s, [](Session& b, ClockValue set_to) {
    b.accumulated_adjustment += b.display_offset;
    if (is_type(b, 2.0)) {
      b.measurement_start += b.display_offset;
      b.measurement_end += b.display_offset;
      b.adjustment_anchor = set_to;
    }
    b.last_adjustment = b.display_offset;
    b.display_offset = 0.0;
  });
}

int16_t adjust_uncounted(Session& s) {
  return apply_adjustment(s, [](Session& b, ClockValue) {
    b.adjustment_anchor += b.display_offset;
    if (is_type(b, 1.0)) b.accumulated_adjustment += b.display_offset;
    if (is_type(b, 2.0)) {
      b.measurement_start += b.display_offset;
      b.measurement_end += b.display_offset;
    }
    b.display_offset = 0.0;
  });
}

void check_carried_fraction(Session& s) {
  if (s.dos_ahead_of_rtc >= 0.0 && s.dos_ahead_of_rtc < 1.0) return;
  // Only a fraction of a second is ever carried; anything else (a damaged file, NaN) would set the
  // DOS clock that far from the RTC at every start.
  report_warning(s, "The data file's fraction of a second carried ahead of the RTC (" +
                        std::string(trim_blanks(plain_number_text(s.dos_ahead_of_rtc))) + ") is not between 0 and 1; it is taken as 0.");
  s.dos_ahead_of_rtc = 0.0;
}

CommandOutcome run_battery_clock_command(Session& s) {
  // A blank command (as a new data file has it) would only start a shell that does nothing.
  const std::string& text = s.battery_clock_command;
  if (trim_blanks(std::string_view(text).substr(0, text.find('\0'))).empty()) return CommandOutcome{};
  s.console.show();
  std::fflush(stdout);
  Terminal* terminal = s.console.terminal();
  if (terminal != nullptr) terminal->suspend();
  const CommandOutcome outcome = s.platform.command_processor->run(text, kBatteryCommandTimeLimit);
  if (terminal != nullptr) terminal->resume();
  return outcome;
}

namespace {

std::string masked_amount(double value) {
  const NumberMask m = number_mask(1, 1, value);
  return format_masked(m.mask, m.value);
}

}  // namespace

namespace {

// A line that ends an automatic adjustment before any clock was touched, on a line of its own.
bool refuse_automatic_adjustment(Session& s, const std::string& text) {
  Screen& screen = s.screen();
  if (screen.cursor_column() != 1) screen.new_line();
  screen.print(text);
  screen.new_line();
  s.display_offset = 0.0;
  return false;
}

// `computed_at`: the clock reading the amount was computed from. The new interval starts at that
// instant of the corrected clock (the reading plus the amount), so the seconds the run then spends
// waiting for the clocks are counted by the next correction instead of being lost.
void book_automatic_adjustment(Session& s, ClockValue computed_at) {
  if (is_type(s, 1.0)) s.accumulated_adjustment = s.display_offset;
  if (is_type(s, 2.0)) {
    s.measurement_start += s.display_offset;
    s.measurement_end += s.display_offset;
    s.adjustment_anchor = computed_at + s.display_offset;
    s.accumulated_adjustment += s.display_offset;
  }
  s.last_adjustment = s.display_offset;
  s.display_offset = 0.0;
}

}  // namespace

bool automatic_adjustment(Session& s) {
  Screen& screen = s.screen();
  // A file cut short or damaged says type 0 or anything else: which clock is the master, and
  // so what the amount means, is unknown, and nothing can be corrected.
  if (!is_type(s, 1.0) && !is_type(s, 2.0)) {
    return refuse_automatic_adjustment(s, "The data file says system type" + plain_number_text(s.system_type) +
                                              "; run TICKSMITH to set the system type. No clock adjustment made.");
  }
  s.history_label = "Auto";
  screen.print("Adjusting the system clock now...");
  if (is_type(s, 1.0)) {
    // The whole correction is applied to the DOS clock as the battery clock set it; a DOS clock
    // the command did not set would take it from wherever it stands.
    const CommandOutcome outcome = run_battery_clock_command(s);
    if (!outcome.succeeded()) {
      return refuse_automatic_adjustment(
          s, "The battery-clock command failed (" + outcome.describe() + "). No clock adjustment made.");
    }
  }
  const ClockValue now = read_clock_value(s.clock());
  if (is_type(s, 1.0)) s.display_offset = (now - s.measurement_start) / s.adjustment_factor + s.adjustment_anchor;
  if (is_type(s, 2.0)) s.display_offset = (now - s.adjustment_anchor) / s.adjustment_factor;

  const int16_t result =
      apply_adjustment(s, [now](Session& b, ClockValue) { book_automatic_adjustment(b, now); });
  if (set_was_refused(result)) return false;
  if (result == kDateRefused) {
    if (s.auto_mode) {
      // Nothing was set or stored: the run ends here.
      screen.print("The date would be out of 1980 to 2099 range. No clock adjustment made.");
      screen.new_line();
      throw AutoModeDateRefused();
    }
    // A date the system refused on the interactive screen: the records take an amount of 0 (the
    // type-2 interval starts again now), kept in memory like every other change of the session.
    book_automatic_adjustment(s, now);
  }

  if (s.force_dst_change) {
    s.history_label = "Auto Mode";
    // The correction is made and booked whatever becomes of the change of time (a refused set
    // has said so already); only a date out of range is still to be told.
    if (automatic_dst_change(s) == kDateRefused && s.auto_mode) {
      report_problem(s, "The date would be out of 1980 to 2099 range. The time mode was not changed.");
    }
  }

  screen.locate(screen.cursor_row(), 1);
  screen.print("The system clock has been adjusted by TICKSMITH.");
  screen.new_line();
  if (is_type(s, 1.0)) {
    screen.print("The amount of system clock adjustment was " + masked_amount(s.last_adjustment - s.adjustment_anchor) +
                 " plus " + masked_amount(s.adjustment_anchor) + " seconds.");
  } else {
    screen.print("The amount of system clock adjustment was " + masked_amount(s.last_adjustment) + " seconds.");
  }
  screen.new_line();
  return true;
}

}  // namespace tks

#include "main/adjustment.h"

#include <cmath>
#include <memory>
#include <optional>

#include "common/file_io.h"
#include "main/history_log.h"
#include "main/termination_hold.h"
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

bool is_type(const Session& s, SystemType type) { return s.records.system_type == type; }
bool rtc_path(const Session& s) { return is_type(s, SystemType::kType2) && s.rtc_present; }

const char* const kRtcStopped = "The real-time clock is not running; it was left as it is.";

// What the sets did.
struct ClockSets {
  ClockResult<> result;           // done, or why nothing was set
  double amount = 0.0;            // the amount applied
  ClockFields target;             // the last target set
  ClockValue set_to = 0.0;        // what a reading of the corrected clock gave at the set
  // On the RTC path only the master clock is set here: the DOS clock is still to be derived from it.
  bool dos_to_follow = false;
  std::vector<std::string> problems;  // what the user should hear of once the change is booked
};

ClockSets refused(ClockRefusal why) {
  ClockSets sets;
  sets.result = std::move(why);
  return sets;
}

// The sets themselves, from the moment the target is clear of midnight and in range. `amount` is
// the seconds to set (whole ones on the RTC path), `asked` the amount asked for.
ClockSets set_clocks(Session& s, double asked, double amount, double fraction, bool with_rtc) {
  ClockDevice& clock = s.clock();
  ClockSets sets;
  const ClockResult<RtcTime> rtc_second = with_rtc ? read_rtc_at_next_second(clock) : ClockResult<RtcTime>{};
  if (with_rtc && !rtc_second.done()) {
    // An RTC that another program holds, or that cannot be read, is still the master clock: a
    // system clock corrected without it would be copied back from it at the next start, and the
    // correction lost. Nothing is set.
    if (rtc_second.fault() != ClockFault::kRtcStopped) return refused(rtc_second.refusal());
    // A stopped RTC would hold the wait for its next second forever: leave it alone this time
    // and set the DOS clock by the amount asked for, as on a machine without an RTC.
    sets.problems.push_back(kRtcStopped);
    with_rtc = false;
    amount = asked;
  }
  if (with_rtc) {
    // The RTC moves by the whole seconds: its new time is the second that has just begun on it
    // plus the amount. (Taken from the DOS clock instead, a DOS clock that stands a tick or two
    // on the other side of the RTC's second than the carried fraction says would move the RTC a
    // whole second more or less than booked.)
    const ClockResult<CivilDate> read_date = read_rtc_civil_date(clock);
    if (!read_date.done()) return refused(read_date.refusal());
    const CivilDate& rtc_date = read_date.value();
    const ClockValue rtc_now = static_cast<double>(day_number_of(rtc_date.year, rtc_date.month, rtc_date.day)) *
                                   kSecondsPerDay +
                               3600.0 * rtc_second->hour + 60.0 * rtc_second->minute + rtc_second->second;
    const ClockFields t = split_clock_value(rtc_now + amount);
    // The master clock first: when the RTC refuses its new date or time, nothing else has moved
    // and nothing is booked (the DOS clock alone would be set back from the RTC at the next
    // start).
    if (ClockResult<> date = write_rtc_date(clock, t.year, t.month, t.day); !date.done()) {
      return refused(date.refusal());
    }
    if (ClockResult<> time = write_rtc_time(clock, t.hour, t.minute, t.second); !time.done()) {
      // The date it took goes back, so that the RTC is as it was; the refusal told is the time's.
      static_cast<void>(write_rtc_date(clock, rtc_date.year, rtc_date.month, rtc_date.day));
      return refused(time.refusal());
    }
    sets.result = clock.set_dos_date(t.year, t.month, t.day);
    if (!sets.result.done()) return refused(sets.result.refusal());
    // The RTC's second began just before it was written (read_rtc_at_next_second), so it now reads the
    // whole seconds of the target; the DOS clock will read that plus the carried fraction.
    sets.target = t;
    sets.set_to = day_number_of(t.year, t.month, t.day) * kSecondsPerDay + 3600.0 * t.hour + 60.0 * t.minute +
                  t.second + fraction;
    sets.amount = fraction - s.records.dos_ahead_of_rtc + amount;  // again the amount asked for
    s.records.dos_ahead_of_rtc = fraction;
    sets.dos_to_follow = true;
    return sets;
  }
  sets.target = split_clock_value(read_clock_value(clock) + amount);
  // The date and the time at once: on the host one step of the system clock.
  sets.result = clock.set_dos_date_time(sets.target);
  if (!sets.result.done()) return refused(sets.result.refusal());
  sets.amount = amount;
  sets.set_to = read_clock_value(clock);
  return sets;
}

// The clock change stands and is booked whatever becomes of its line in the log; a line that could
// not be written is a problem to tell of.
std::optional<std::string> append_history(const Session& s, const std::string& line) {
  try {
    append_to_text_file(s.history_file_path, line);
  } catch (const FileError& e) {
    return "History not recorded: " + s.history_file_path + ": " + file_error_text(e.number()) + ".";
  }
  return std::nullopt;
}

}  // namespace

AdjustmentResult apply_adjustment(Session& s, double asked, const Booking& book) {
  ClockDevice& clock = s.clock();
  // Whatever becomes of the change, the offset the display was showing is used up.
  s.display_offset = 0.0;
  AdjustmentResult result;
  const bool with_rtc = rtc_path(s);
  double amount = asked;
  double fraction = 0.0;
  if (with_rtc) {
    const double a = asked + s.records.dos_ahead_of_rtc;
    fraction = a - std::floor(a);
    amount = std::floor(a);
  }
  result.outcome = AdjustmentOutcome::kDateRefused;
  if (!(std::fabs(amount) < kLargestAmount)) return result;

  ClockValue target = 0.0;
  for (;;) {
    const ClockValue now = read_clock_value(clock);
    target = now + amount;
    if (clear_of_midnight(now) && clear_of_midnight(target)) break;
    clock.pause(0.25);
  }
  const ClockFields t = split_clock_value(target);
  if (t.year < 1980 || t.year > 2099) return result;

  // The booked data file is ready before any clock moves; if it cannot be, no clock moves.
  std::optional<PendingDataFileStore> pending;
  try {
    pending.emplace(s.data_file_path, s.records);
  } catch (const FileError& e) {
    result.outcome = AdjustmentOutcome::kNotBooked;
    result.problems.push_back(std::string("The clock was not set: the data file cannot be written (") + e.what() +
                              ").");
    return result;
  }

  result.outcome = AdjustmentOutcome::kClocksSet;
  // From the first set to the history line, and in Auto mode to the end of the run's report: a
  // signal that ends the run waits until the change it interrupted is booked, logged and told.
  auto hold = std::make_unique<TerminationHold>();
  std::string history;
  ClockSets sets = set_clocks(s, asked, amount, fraction, with_rtc);
  if (sets.result.done()) {
    result.amount = sets.amount;
    if (s.records.history_enabled)
      history = history_line(sets.target, sets.amount, s.records.adjustment_factor, s.history_label);
    if (book) book(s, sets.amount, sets.set_to);
    try {
      pending->commit(s.records);
    } catch (const FileError& e) {
      // Only an overwrite of blocks the file already has, and a rename, could fail here.
      sets.problems.push_back(std::string("The clock was set, but the data file could not be stored (") + e.what() +
                              "): the next correction may repeat this one.");
    }
  }
  // The line at once, before the wait for the RTC's second below: a SIGKILL, which cannot be held,
  // then has only the moment of one append in which to leave a booking without its line.
  std::optional<std::string> history_problem;
  if (!history.empty()) history_problem = append_history(s, history);
  // The DOS clock takes the RTC's time plus the carried fraction. Should the run end before this,
  // the start of the next run does the same.
  if (sets.dos_to_follow) {
    const ClockResult<> copied = sync_dos_to_rtc(clock, fraction);
    if (!copied.done() && copied.fault() == ClockFault::kRtcStopped) {
      sets.problems.push_back(kRtcStopped);
    } else if (!copied.done()) {
      // An RTC that another program took meanwhile, a read that failed, a DOS clock that refused
      // the RTC's date: the RTC holds the correction, and the next start copies it.
      const std::string why = copied.fault() == ClockFault::kFailed ? copied.reason()
                                                                   : std::string("the RTC's date or time was refused");
      sets.problems.push_back("The DOS clock was not set from the real-time clock (" + why +
                              "); the next start sets it.");
    }
  }
  if (!sets.result.done()) {
    // Nothing is booked: the prepared file goes, the records stay as they were.
    pending.reset();
    const std::string why =
        sets.result.fault() == ClockFault::kFailed ? sets.result.reason() : std::string("the new time was refused");
    sets.problems.push_back("The clock was not set: " + why + ".");
    result.outcome = AdjustmentOutcome::kSetRefused;
  }
  if (history_problem) result.problems.push_back(*history_problem);
  result.problems.insert(result.problems.end(), sets.problems.begin(), sets.problems.end());
  // The lines of Auto mode's report that tell of this change come after the return: the hold
  // stays with the session until the run has written them. The first change's hold is the one
  // kept, so that a later change in the same run (a change of time) nests inside it.
  if (s.auto_mode && result.clocks_set() && !s.report_hold) s.report_hold = std::move(hold);
  return result;
}

AdjustmentResult adjust_and_count(Session& s, double amount) {
  return apply_adjustment(s, amount, [](Session& b, double applied, ClockValue set_to) {
    b.records.accumulated_adjustment += applied;
    if (is_type(b, SystemType::kType2)) {
      b.records.measurement_start += applied;
      b.records.measurement_end += applied;
      b.records.adjustment_anchor = set_to;
    }
    b.records.last_adjustment = applied;
  });
}

AdjustmentResult adjust_uncounted(Session& s, double amount) {
  return apply_adjustment(s, amount, [](Session& b, double applied, ClockValue) {
    b.records.adjustment_anchor += applied;
    if (is_type(b, SystemType::kType1)) b.records.accumulated_adjustment += applied;
    if (is_type(b, SystemType::kType2)) {
      b.records.measurement_start += applied;
      b.records.measurement_end += applied;
    }
  });
}

void book_automatic_adjustment(Session& s, double applied, ClockValue computed_at) {
  if (is_type(s, SystemType::kType1)) s.records.accumulated_adjustment = applied;
  if (is_type(s, SystemType::kType2)) {
    s.records.measurement_start += applied;
    s.records.measurement_end += applied;
    s.records.adjustment_anchor = computed_at + applied;
    s.records.accumulated_adjustment += applied;
  }
  s.records.last_adjustment = applied;
}

AdjustmentResult adjust_automatically(Session& s, double amount, ClockValue computed_at) {
  return apply_adjustment(s, amount, [computed_at](Session& b, double applied, ClockValue) {
    book_automatic_adjustment(b, applied, computed_at);
  });
}

}  // namespace tks

#include "main/live_display.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "main/dialog.h"
#include "main/time_modes.h"
#include "platform/clock_sources.h"

namespace tks {
namespace {

constexpr double kLargestOffset = 250000000000.0;
constexpr double kSmallestOffset = -215000000000.0;

// The status frame's rows and the columns of the fields in the two time lines. The separators
// between the fields ("-", ":", ".") belong to the frame template.
constexpr int kSystemTimeRow = 3;
constexpr int kAdjustmentRow = 5;
constexpr int kStepBarRow = 6;
constexpr int kAdjustedRow = 7;
constexpr int kJulianColumn = 3;
constexpr int kWeekdayColumn = 27;
constexpr int kYearColumn = 33;
constexpr int kMonthColumn = 38;
constexpr int kDayColumn = 41;
constexpr int kHourColumn = 47;
constexpr int kMinuteColumn = 50;
constexpr int kSecondColumn = 53;
constexpr int kTenthsColumn = 56;
constexpr int kDayDifferenceColumn = 10;
constexpr int kOffsetColumn = 35;

// The step bar lies over the separator between the ADJUSTMENT and ADJUSTED DISPLAY lines, a
// double line with a solid block over the field of the adjusted display that one step changes.
constexpr int kStepBarColumn = 27;
constexpr int kStepBarLength = 31;
constexpr char kDoubleLine = static_cast<char>(205);
constexpr char kSolidBlock = static_cast<char>(219);

struct Step {
  double amount;  // seconds
  int first_column, last_column;
};
constexpr std::array<Step, 8> kSteps = {{
    {0.1, kTenthsColumn, kTenthsColumn},
    {1.0, kSecondColumn, kSecondColumn + 1},
    {60.0, kMinuteColumn, kMinuteColumn + 1},
    {3600.0, kHourColumn, kHourColumn + 1},
    {86400.0, kDayColumn, kDayColumn + 1},
    {2592000.0, kMonthColumn, kMonthColumn + 1},  // a month of 30 days
    {31536000.0, kYearColumn, kYearColumn + 3},   // a year of 365 days
    {604800.0, kWeekdayColumn, kWeekdayColumn + 2},
}};

// The tick tone marks the first 0.08 s of every second of the adjusted display, one timer tick
// long, higher on every fifth second.
constexpr int kToneHundredths = 8;
constexpr int kToneMilliseconds = 55;
constexpr int kFifthSecondHertz = 1318;
constexpr int kSecondHertz = 880;

void write_at(Screen& screen, int row, int column, std::string_view text) {
  screen.locate(row, column);
  screen.print(text);
}

// A calendar field: decimal digits without a sign blank or leading zeros, left-aligned in a field
// of 2 (or 4 for the year), blank-padded and cut to the field.
std::string field_text(int value, std::string_view text_mask) {
  return format_masked_text(text_mask, std::to_string(value));
}

DayNumber day_number_at(ClockValue t) { return static_cast<DayNumber>(std::floor(t / kSecondsPerDay)); }

void sound_tick_tone(Session& s, int second) {
  if (s.platform.speaker == nullptr) return;
  // The user compares the tone with a time signal, so the second it marks is on the screen first.
  s.console.show();
  s.platform.speaker->tone(second % 5 == 0 ? kFifthSecondHertz : kSecondHertz, kToneMilliseconds);
}

// The DOS date and time come from two calls, and midnight can fall between them. read_clock_value
// guards against that by waiting out the last two seconds of the day, which would hold the display
// still for two seconds (and move a simulated PC's frozen time on). The display reads the time on
// both sides of the date instead: when the second reading has not gone back, no midnight lay
// between, and the date belongs to it.
ClockValue read_display_clock(ClockDevice& clock) {
  const float before = time_of_day_seconds(clock);
  DosDate date = clock.read_dos_date();
  const float after = time_of_day_seconds(clock);
  if (after < before) date = clock.read_dos_date();
  return static_cast<double>(day_number_of(date.year, date.month, date.day)) * kSecondsPerDay +
         static_cast<double>(after);
}

// Seconds until the tenths shown for t change. The hundredths are rounded, so a tenth is shown
// from half a hundredth before it begins.
double time_to_next_tenth(ClockValue t) {
  const double shifted = t - std::floor(t / kSecondsPerDay) * kSecondsPerDay + 0.005;
  return (std::floor(shifted * 10.0) + 1.0) / 10.0 - shifted;
}

// Paces the refresh without spinning. The clock reading moves only at a timer tick, 18.2 times a
// second, and the screen shows tenths. Once the pass has seen a tick within the last 10 ms, it
// knows when the next ones fall: it counts the ticks until one brings a new tenth and sleeps until
// just before that tick (the ticks in between move the reading but change nothing shown), then
// looks every 10 ms until it has come. So every tenth is shown within 10 ms of its tick, and the
// tick seen is again a fresh one. A tick seen after a longer wait (the first of a pass, or one
// that came sooner than counted) is not known as closely: the pass then sleeps only until the
// reading could have reached the next tenth and finds the ticks again from there. A reading that
// stays still for longer than a tick (the simulated PC's frozen time, or a frozen display) is
// looked at every 0.1 s, so that a time moved from outside still shows.
class RefreshPacer {
 public:
  double wait_after(ClockValue reading, double until_next_change) {
    if (std::isinf(until_next_change)) return remember(kLongestWait);  // only a key changes the screen
    if (reading == last_reading_) {
      if (polls_ >= kPollsPerTick) return remember(kLongestWait);
      ++polls_;
      return remember(kTickPoll);
    }
    last_reading_ = reading;
    polls_ = 0;
    if (awaiting_ && reading < awaited_reading_ - kHundredth) {
      // A tick before the one counted on: still in step, and the one awaited is close.
      return remember(kTickPoll);
    }
    awaiting_ = last_wait_ <= kTickPoll;
    if (!awaiting_) return remember(std::clamp(until_next_change, kShortestWait, kLongestWait));
    // The hundredths of a reading are cut, so the tick that shows the next tenth may be one
    // sooner than the reading alone says; counting from the sooner one costs at most a look.
    const double ticks = std::max(1.0, std::ceil((until_next_change - kHundredth) * kTicksPerSecond));
    awaited_reading_ = reading + ticks / kTicksPerSecond;
    return remember(std::clamp(ticks / kTicksPerSecond - kTickPoll - kEarly, kShortestWait, kLongestWait));
  }

  // The pass was held up (by a tone): the tick last seen is older than the waits say.
  void lose_track() {
    last_wait_ = kLongestWait;
    awaiting_ = false;
  }

 private:
  double remember(double wait) { return last_wait_ = wait; }

  static constexpr double kShortestWait = 0.001;
  static constexpr double kTickPoll = 0.01;
  static constexpr double kHundredth = 0.01;
  // A look "every 10 ms" comes a little later than that; waking this much sooner still lands
  // before the tick.
  static constexpr double kEarly = 0.003;
  static constexpr int kPollsPerTick = 7;  // 70 ms: a tick and the cut hundredths
  static constexpr double kLongestWait = 0.1;

  ClockValue last_reading_ = std::numeric_limits<double>::quiet_NaN();
  double last_wait_ = kLongestWait;
  int polls_ = 0;
  bool awaiting_ = false;         // sleeping towards a counted tick
  ClockValue awaited_reading_ = 0;  // about what that tick will read
};

void write_adjustment_line(Session& s, DayNumber day_difference) {
  write_at(s.screen(), kAdjustmentRow, kDayDifferenceColumn, format_masked("#######,#####", day_difference));
  write_at(s.screen(), kAdjustmentRow, kOffsetColumn, format_masked("########,###########.#", s.display_offset));
}

}  // namespace

void limit_display_offset(Session& s) {
  if (std::isnan(s.display_offset)) s.display_offset = 0.0;
  s.display_offset = std::clamp(s.display_offset, kSmallestOffset, kLargestOffset);
}

void write_julian_field(Session& s, int row, ClockValue t) {
  std::string text;
  if (!s.julian_decimal) {
    text = "Julian Day " + format_masked("#,###,###", day_number_at(t));
  } else {
    // The day number counts civil days from local midnight; the Julian date counts from noon in
    // Universal time: half a day back, and the clock's offset from Universal time taken off.
    compute_zone_days(s);
    text = format_masked(" ####,###,###.######", t / kSecondsPerDay - 0.5 - s.zone_days);
  }
  write_at(s.screen(), row, kJulianColumn, text);
}

DayNumber write_time_line(Session& s, int row, double offset) {
  const ClockValue t = s.current_time + offset;
  const DayNumber day = day_number_at(t);
  // With the tick tone on, only the adjusted display is refreshed.
  if (row == kSystemTimeRow && s.second_beep) return day;

  const ClockFields f = split_clock_value(t);
  Screen& screen = s.screen();
  write_julian_field(s, row, t);
  write_at(screen, row, kWeekdayColumn, weekday_name(weekday_index(day)));
  write_at(screen, row, kYearColumn, field_text(f.year, "\\  \\"));
  write_at(screen, row, kMonthColumn, field_text(f.month, "\\\\"));
  write_at(screen, row, kDayColumn, field_text(f.day, "\\\\"));
  write_at(screen, row, kHourColumn, field_text(f.hour, "\\\\"));
  write_at(screen, row, kMinuteColumn, field_text(f.minute, "\\\\"));
  write_at(screen, row, kSecondColumn, field_text(f.second, "\\\\"));
  write_at(screen, row, kTenthsColumn, std::to_string(f.hundredths / 10));

  if (row == kAdjustedRow && s.second_beep && f.second != s.last_beep_second && f.hundredths < kToneHundredths) {
    sound_tick_tone(s, f.second);
    s.last_beep_second = f.second;
  }
  return day;
}

KeyCode run_display_pass(Session& s) {
  limit_display_offset(s);
  RefreshPacer pacer;
  // Everything the pass writes follows from current_time (the offset and the switches change only
  // by keys, which end the pass), so a reading the screen already shows is not written again and
  // the terminal has nothing to compare.
  std::optional<ClockValue> shown;
  for (;;) {
    if (!s.freeze_display) s.current_time = read_display_clock(s.clock());
    if (shown != s.current_time) {
      const int beeped_before = s.last_beep_second;
      const DayNumber system_day = write_time_line(s, kSystemTimeRow, 0.0);
      const DayNumber adjusted_day = write_time_line(s, kAdjustedRow, s.display_offset);
      if (!s.second_beep) write_adjustment_line(s, adjusted_day - system_day);
      shown = s.current_time;
      if (s.last_beep_second != beeped_before) {
        // The tone lasted a tick: read the clock again at once.
        pacer.lose_track();
        KeyCode key = 0;
        if (s.console.read_key(key)) return key;
        continue;
      }
    }

    KeyCode key = 0;
    if (s.console.read_key(key)) return key;

    // Nothing shown changes while the display is frozen; otherwise the next change is the next
    // tenth of the adjusted display or (unless the tone is on) of the system time.
    double until_change = std::numeric_limits<double>::infinity();
    if (!s.freeze_display) {
      until_change = time_to_next_tenth(s.current_time + s.display_offset);
      if (!s.second_beep) until_change = std::min(until_change, time_to_next_tenth(s.current_time));
    }
    s.console.keyboard().wait_for_key(pacer.wait_after(s.current_time, until_change));
  }
}

void select_step(Session& s, int index) {
  s.step_index = ((index % 8) + 8) % 8;
  const Step& step = kSteps[static_cast<size_t>(s.step_index)];
  s.step_amount = step.amount;
  std::string bar(kStepBarLength, kDoubleLine);
  for (int column = step.first_column; column <= step.last_column; ++column) {
    bar[static_cast<size_t>(column - kStepBarColumn)] = kSolidBlock;
  }
  write_at(s.screen(), kStepBarRow, kStepBarColumn, bar);
}

void enter_display_offset(Session& s) {
  Screen& screen = s.screen();
  clear_dialog_area(s);
  screen.locate(12, 1);
  for (const char* line : {"Enter adjustment in seconds (default), or other units, as follows:", "'n' for minutes,",
                           "'h' for hours,", "'d' for days,", "'w' for weeks,", "'m' for months (30 days),",
                           "'y'for years (365 days),"}) {
    screen.print(line);
    screen.new_line();
  }
  std::string entry = s.console.read_line("e.g. 475d for 475 days:");
  for (char& c : entry) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!entry.empty() && entry.back() == ' ') entry.pop_back();

  // The number the entry starts with (0 when there is none), in the unit its last character
  // names; any other last character, a digit included, leaves it in seconds.
  s.display_offset = numeric_value_of_text(entry);
  const char unit = entry.empty() ? ' ' : entry.back();
  switch (unit) {
    case 'N': s.display_offset *= 60.0; break;
    case 'H': s.display_offset *= 3600.0; break;
    case 'D': s.display_offset *= 86400.0; break;
    case 'W': s.display_offset *= 604800.0; break;
    case 'M': s.display_offset *= 2592000.0; break;
    case 'Y': s.display_offset *= 31536000.0; break;
    default: break;
  }
}

}  // namespace tks

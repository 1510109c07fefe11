#include "main/live_display.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/cp437_glyphs.h"
#include "common/number_text.h"
#include "main/dialog.h"
#include "main/mode_change.h"
#include "platform/clock_routines.h"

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

// How long the pass sleeps before it reads the clock again, when nothing is typed: until the
// timer tick that brings the reading it waits for (the next tenth shown), as the clock tells, and
// a little longer, so that the reading shows it; never longer than 0.2 s, so that a clock set
// from outside shows soon. A clock that cannot tell (a simulated PC in frozen time, whose time
// moves only from outside) is looked at every 0.1 s.
double wait_for_reading(ClockDevice& clock, ClockValue reading, double until_change) {
  constexpr double kLookAgain = 0.1;
  constexpr double kAfterTick = 0.0005;
  constexpr double kLongest = 0.2;
  const double time_of_day = reading - std::floor(reading / kSecondsPerDay) * kSecondsPerDay;
  const std::optional<double> until = clock.seconds_until_dos_time(time_of_day + until_change);
  if (!until) return kLookAgain;
  return std::min(*until + kAfterTick, kLongest);
}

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
  if (!s.display.julian_decimal) {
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
  const ClockValue t = s.display.current_time + offset;
  const DayNumber day = day_number_at(t);
  // With the tick tone on, only the adjusted display is refreshed.
  if (row == kSystemTimeRow && s.display.second_beep) return day;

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

  if (row == kAdjustedRow && s.display.second_beep && f.second != s.display.last_beep_second &&
      f.hundredths < kToneHundredths) {
    sound_tick_tone(s, f.second);
    s.display.last_beep_second = f.second;
  }
  return day;
}

KeyCode run_display_pass(Session& s) {
  limit_display_offset(s);
  if (s.display.second_beep) {
    // The frame drawn for this pass blanked the lines the tone leaves alone: they show again
    // what they showed when the tone was switched on.
    for (size_t i = 0; i < s.display.rows_before_tone.size(); ++i) {
      if (s.display.rows_before_tone[i].empty()) continue;
      s.screen().locate(i == 0 ? kSystemTimeRow : kAdjustmentRow, 1);
      s.screen().print(s.display.rows_before_tone[i]);
    }
  }
  // Everything the pass writes follows from current_time (the offset and the switches change only
  // by keys, which end the pass), so a reading the screen already shows is not written again and
  // the terminal has nothing to compare.
  std::optional<ClockValue> shown;
  for (;;) {
    if (!s.display.freeze_display) s.display.current_time = read_display_clock(s.clock());
    if (shown != s.display.current_time) {
      const int beeped_before = s.display.last_beep_second;
      const DayNumber system_day = write_time_line(s, kSystemTimeRow, 0.0);
      const DayNumber adjusted_day = write_time_line(s, kAdjustedRow, s.display_offset);
      if (!s.display.second_beep) write_adjustment_line(s, adjusted_day - system_day);
      shown = s.display.current_time;
      if (s.display.last_beep_second != beeped_before) {
        // The tone lasted a tick: read the clock again at once.
        KeyCode key = 0;
        if (s.console.read_key(key)) return key;
        continue;
      }
    }

    KeyCode key = 0;
    if (s.console.read_key(key)) return key;

    // Nothing shown changes while the display is frozen: only a key can, and the pass sleeps
    // until one comes. Otherwise the next change is the next tenth of the adjusted display or
    // (unless the tone is on) of the system time.
    if (s.display.freeze_display) {
      s.console.keyboard().wait_for_key(std::numeric_limits<double>::infinity());
      continue;
    }
    double until_change = time_to_next_tenth(s.display.current_time + s.display_offset);
    if (!s.display.second_beep) until_change = std::min(until_change, time_to_next_tenth(s.display.current_time));
    s.console.keyboard().wait_for_key(wait_for_reading(s.clock(), s.display.current_time, until_change));
  }
}

void toggle_tick_tone(Session& s) {
  if (!s.display.second_beep) {
    // The lines the tone leaves alone keep what they show now, the last pass's values.
    s.display.rows_before_tone = {s.screen().row_text(kSystemTimeRow), s.screen().row_text(kAdjustmentRow)};
  }
  s.display.second_beep = !s.display.second_beep;
}

void select_step(Session& s, int index) {
  s.display.step_index = ((index % 8) + 8) % 8;
  const Step& step = kSteps[static_cast<size_t>(s.display.step_index)];
  s.display.step_amount = step.amount;
  std::string bar(kStepBarLength, glyph::kDoubleHorizontal);
  for (int column = step.first_column; column <= step.last_column; ++column) {
    bar[static_cast<size_t>(column - kStepBarColumn)] = glyph::kSolidBlock;
  }
  write_at(s.screen(), kStepBarRow, kStepBarColumn, bar);
}

void enter_display_offset(Session& s) {
  Screen& screen = s.screen();
  clear_dialog_area(s);
  screen.locate(12, 1);
  for (const char* line :
       {"Enter adjustment in seconds (default), or other units, as follows:", "'n' for minutes,", "'h' for hours,",
        "'d' for days,", "'w' for weeks,", "'m' for months (30 days),", "'y'for years (365 days),"}) {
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

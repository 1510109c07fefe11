// The days-between-dates calculator of the Utilities menu: a first date, then a second date (the
// days between them) or a number of days (the date that many days later). Both entries are kept
// for the rest of the run, so a series of calculations from one date needs only the second entry.
#include "main/date_calculator.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/number_text.h"
#include "main/dialog.h"

namespace tks {
namespace {

constexpr const char* kIncorrectInput = "Incorrect input...";

// Any year a 16-bit year field holds, for the dates typed and for the dates found: a result beyond
// them has no date to show.
constexpr int kFirstYear = INT16_MIN;
constexpr int kLastYear = INT16_MAX;
const DayNumber kFirstDay = day_number_of(kFirstYear, 1, 1);
const DayNumber kLastDay = day_number_of(kLastYear, 12, 31);

// The value rounded to the nearest integer (halves to even), when it lies within [low, high].
std::optional<int64_t> rounded_within(double value, int64_t low, int64_t high) {
  const double r = std::nearbyint(value);
  if (!(r >= static_cast<double>(low) && r <= static_cast<double>(high))) return std::nullopt;
  return static_cast<int64_t>(r);
}

// Year, month and day words as a date: month 1 to 12 and day 1 to 31 as typed (a day past the end
// of its month counts on into the next month), and a year the arithmetic can hold.
std::optional<CivilDate> date_of_words(const std::vector<std::string>& words) {
  const double month = numeric_value_of_text(words[1]);
  const double day = numeric_value_of_text(words[2]);
  if (!(month >= 1 && month <= 12 && day >= 1 && day <= 31)) return std::nullopt;
  const auto year = rounded_within(numeric_value_of_text(words[0]), kFirstYear, kLastYear);
  if (!year) return std::nullopt;
  CivilDate d;
  d.year = static_cast<int16_t>(*year);
  d.month = static_cast<int16_t>(std::nearbyint(month));
  d.day = static_cast<int16_t>(std::nearbyint(day));
  return d;
}

std::optional<CivilDate> date_of_entry(const std::string& entry) {
  int count = 0;
  const std::vector<std::string> words = split_words(entry, 3, count);
  if (count != 3) return std::nullopt;
  return date_of_words(words);
}

DayNumber day_number_of_date(const CivilDate& d) { return day_number_of(d.year, d.month, d.day); }

void refuse(Session& s) { show_and_pause(s, kIncorrectInput); }

// Reads an entry that is remembered between calls: asked for afresh when empty, otherwise shown
// and kept unless the user types a new one.
void read_remembered(Session& s, std::string& entry, const char* fresh_prompt, const char* shown_label,
                     const char* change_prompt) {
  if (entry.empty()) {
    entry = s.console.read_line(fresh_prompt);
    return;
  }
  s.screen().print(shown_label + entry);
  s.screen().new_line();
  const std::string line = s.console.read_line(change_prompt);
  if (!line.empty()) entry = line;
}

// The result line for the second entry: the date that many days after the first date, or the
// difference in days to a second date. Nothing when the entry is malformed or its answer would
// leave the years the arithmetic holds.
std::optional<std::string> answer_for(const CivilDate& first, const std::string& entry) {
  int count = 0;
  const std::vector<std::string> words = split_words(entry, 3, count);
  const DayNumber d1 = day_number_of_date(first);
  if (count == 1) {
    const auto n = rounded_within(numeric_value_of_text(words[0]), INT32_MIN, INT32_MAX);
    if (!n) return std::nullopt;
    const int64_t d2 = int64_t{d1} + *n;
    if (d2 < kFirstDay || d2 > kLastDay) return std::nullopt;
    const CivilDate second = date_of_day_number(static_cast<DayNumber>(d2));
    return "Second date is: " + plain_number_text(int32_t{second.year}) + " " +
           plain_number_text(int32_t{second.month}) + " " + plain_number_text(int32_t{second.day}) + " ";
  }
  if (count != 3) return std::nullopt;
  const auto second = date_of_words(words);
  if (!second) return std::nullopt;
  const NumberMask m = number_mask(0, 1, static_cast<double>(day_number_of_date(*second) - d1));
  return "Difference in days is: " + format_masked(m.mask, m.value);
}

}  // namespace

void days_between_dates(Session& s) {
  Screen& screen = s.screen();
  std::optional<CivilDate> first;
  for (;;) {
    clear_dialog_area(s);
    screen.locate(12, 1);
    read_remembered(s, s.calculator.first_date_entry, "Enter the first date (YYYY MM DD): ", "The first date is: ",
                    "Type new date or press Enter alone for no change: ");
    if (s.calculator.first_date_entry.empty()) return;
    first = date_of_entry(s.calculator.first_date_entry);
    if (first) break;
    refuse(s);
    s.calculator.first_date_entry.clear();
  }

  std::optional<std::string> answer;
  for (;;) {
    screen.locate(14, 1);
    read_remembered(s, s.calculator.second_entry, "Enter the second date (YYYY MM DD) or number of days: ",
                    "The second date or number of days is: ", "Type new entry or press Enter alone for no change: ");
    if (s.calculator.second_entry.empty()) return;
    answer = answer_for(*first, s.calculator.second_entry);
    if (answer) break;
    refuse(s);
    // Wipe the prompt line, the entry and the message; the first date stays on the screen.
    screen.locate(screen.cursor_row() - 2, 1);
    screen.write_blanks(120);
    s.calculator.second_entry.clear();
  }

  screen.print(*answer);
  screen.new_line();
  s.console.wait_for_any_key();
}

}  // namespace tks

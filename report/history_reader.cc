#include "report/history_reader.h"

#include <cmath>
#include <cstdint>

#include "common/file_io.h"
#include "common/line_reader.h"
#include "common/number_text.h"

namespace tks {
namespace {

// Far longer than any line the programs write (about 70 characters); a longer one is not a line
// of the log, and its text is not worth carrying along.
constexpr size_t kLongestLine = 200;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one line.
class Fields {
 public:
  explicit Fields(std::string_view line) : line_(line) {}

  void skip_blanks() {
    while (at_ < line_.size() && line_[at_] == ' ') ++at_;
  }
  // Blanks, then an unsigned decimal integer of at most 4 digits.
  bool number(int& value) {
    skip_blanks();
    const size_t start = at_;
    value = 0;
    while (at_ < line_.size() && is_digit(line_[at_]) && at_ - start < 4) value = value * 10 + (line_[at_++] - '0');
    return at_ > start && (at_ == line_.size() || !is_digit(line_[at_]));
  }
  bool separator(char c) {
    if (at_ < line_.size() && line_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Blanks, then everything up to the next blank.
  std::string_view word() {
    skip_blanks();
    const size_t start = at_;
    while (at_ < line_.size() && line_[at_] != ' ') ++at_;
    return line_.substr(start, at_ - start);
  }
  // The rest, without the blanks around it.
  std::string_view rest() {
    skip_blanks();
    std::string_view r = line_.substr(at_);
    while (!r.empty() && r.back() == ' ') r.remove_suffix(1);
    return r;
  }

 private:
  std::string_view line_;
  size_t at_ = 0;
};

// A number in the plain number text the log writes: a sign, digits with a point, and an exponent
// with the letter this field uses (E for the amount, a 32-bit float; D for the factor).
bool plain_number(std::string_view word, char exponent_letter, double& value) {
  if (word.empty() || !is_decimal_number_text(word)) return false;
  for (const char c : word) {
    if ((c == 'E' || c == 'D' || c == 'e' || c == 'd') && c != exponent_letter) return false;
  }
  value = numeric_value_of_text(word);
  return std::isfinite(value);
}

}  // namespace

LabelKind label_kind(std::string_view label) {
  if (label == "Auto") return LabelKind::kAutomatic;
  if (label == "F2" || label == "F4") return LabelKind::kByHand;
  if (label == "F5" || label == "F8") return LabelKind::kMeasurement;
  if (label == "Mode" || label == "Auto Mode" || label == "Travel" || label == "Longitude")
    return LabelKind::kTimeShift;
  return LabelKind::kUnknown;
}

std::string parse_history_line(std::string_view line, HistoryEntry& entry) {
  if (line.size() > kLongestLine) return "too long for a history line";
  Fields f(line);
  int year = 0, month = 0, day = 0;
  if (!(f.number(year) && f.separator('-') && f.number(month) && f.separator('-') && f.number(day))) {
    return "no date at its start";
  }
  // The programs set no clock outside the years DOS accepts.
  if (year < 1980 || year > 2099 || !is_calendar_date(year, month, day)) return "the date is not a day of 1980 to 2099";
  int hour = 0, minute = 0, second = 0;
  if (!(f.number(hour) && f.separator(':') && f.number(minute) && f.separator(':') && f.number(second))) {
    return "no time of day after the date";
  }
  if (hour > 23 || minute > 59 || second > 59) return "the time is not a time of day";
  double amount = 0.0;
  if (!plain_number(f.word(), 'E', amount)) return "the amount is not a number";
  double factor = 0.0;
  if (!plain_number(f.word(), 'D', factor)) return "the factor is not a number";
  const std::string_view label = f.rest();
  if (label.empty()) return "no label";
  const LabelKind kind = label_kind(label);
  if (kind == LabelKind::kUnknown) return "a label no TICKSMITH program writes";

  entry.time = ClockFields{static_cast<int16_t>(year),
                           static_cast<int16_t>(month),
                           static_cast<int16_t>(day),
                           static_cast<int16_t>(hour),
                           static_cast<int16_t>(minute),
                           static_cast<int16_t>(second),
                           0};
  entry.clock_value = day_number_of(year, month, day) * kSecondsPerDay + 3600.0 * hour + 60.0 * minute + second;
  entry.amount = amount;
  entry.factor = factor;
  entry.label = std::string(label);
  entry.kind = kind;
  return "";
}

namespace {

HistoryFileSummary* summary_of(const std::string& file, HistoryLog& log) {
  for (HistoryFileSummary& s : log.files) {
    if (s.name == file) return &s;
  }
  return nullptr;
}

// One line of a file, without its line end; `length` is the line's whole length when only its
// start was kept.
void add_history_line(const std::string& file, int number, std::string_view line, uint64_t length, HistoryLog& log) {
  HistoryEntry entry;
  std::string reason;
  if (length == 0) {
    reason = "an empty line";
  } else if (length > kLongestLine) {
    reason = "too long for a history line";
  } else {
    reason = parse_history_line(line, entry);
  }
  if (reason.empty()) {
    entry.file = file;
    entry.line_number = number;
    log.entries.push_back(std::move(entry));
    return;
  }
  ++log.unreadable_count;
  if (log.unreadable.size() < kListedUnreadableLines) {
    log.unreadable.push_back(UnreadableLine{file, number, reason, printable_excerpt(line)});
  }
}

}  // namespace

void parse_history_text(const std::string& file, std::string_view text, HistoryLog& log) {
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    add_history_line(file, ++number, line, line.size(), log);
  }
  if (HistoryFileSummary* summary = summary_of(file, log)) summary->lines = number;
}

HistoryLog read_history(const std::string& tks_directory) {
  HistoryLog log;
  for (const char* name : {kOldHistoryFileName, kHistoryFileName}) {
    log.files.push_back(HistoryFileSummary{name, false, 0, ""});
    int number = 0;
    try {
      // One past the longest line, so that a longer one is known for what it is.
      LineReader reader(tks_directory + name, kLongestLine + 1);
      log.files.back().present = true;
      std::string line;
      uint64_t length = 0;
      while (reader.next(line, length)) add_history_line(name, ++number, line, length, log);
    } catch (const FileError& e) {
      if (e.number() != kErrorFileNotFound) {
        log.files.back().present = true;
        log.files.back().problem = e.what();
      }
    }
    // A read that failed part way keeps the lines before it, and says so above.
    log.files.back().lines = number;
  }
  return log;
}

std::string printable_excerpt(std::string_view text, size_t limit) {
  std::string out;
  for (const char c : text.substr(0, limit)) out += (c >= 0x20 && c <= 0x7e) ? c : '?';
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace tks

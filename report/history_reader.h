// Reading the history log back: history.old (the earlier lines, moved aside when the log grew too
// long for the viewer) and then history.tks, one entry per clock change. A line the programs
// could not have written (cut short, damaged, edited) is kept aside with the reason, never fatal.
//
// A line is five fields in print zones of 14 columns (see main/history_log.cc):
//   " 1998- 11- 5   14: 5: 3      1.25          86400         F2"
// date, time of the clock after the change (whole seconds), the amount applied (7 significant
// digits, exponent letter E), the floor of the adjustment factor then in effect (15 digits,
// exponent letter D), and the label of the operation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/calendar.h"

namespace tks {

inline constexpr const char* kHistoryFileName = "history.tks";
inline constexpr const char* kOldHistoryFileName = "history.old";

// What a label says about the clock change it names.
enum class LabelKind {
  kAutomatic,    // Auto: elapsed time / factor, applied by ticksmith A or Utilities a
  kByHand,       // F2 (counted in the measurement), F4 (not counted)
  kMeasurement,  // F5 (a new measurement starts), F8 (the factor is computed)
  kTimeShift,    // Mode, Auto Mode, Travel, Longitude: the clock moved to another time, not corrected
  kUnknown,
};

LabelKind label_kind(std::string_view label);

struct HistoryEntry {
  std::string file;  // kOldHistoryFileName or kHistoryFileName
  int line_number = 0;
  ClockFields time;              // the clock after the change, as the line gives it
  ClockValue clock_value = 0.0;  // the same as a clock value
  double amount = 0.0;           // seconds applied
  double factor = 0.0;           // the floor of the adjustment factor in effect
  std::string label;
  LabelKind kind = LabelKind::kUnknown;
};

struct UnreadableLine {
  std::string file;
  int line_number = 0;
  std::string reason;
  std::string text;  // the line as found, made safe to print (see printable_excerpt)
};

struct HistoryFileSummary {
  std::string name;
  bool present = false;
  int lines = 0;        // every line, readable or not
  std::string problem;  // why the file could not be read at all, or ""
};

// How many unreadable lines are listed one by one; the others are only counted. A log damaged
// wholesale (a binary file copied over it, a disk error) would otherwise fill the report.
inline constexpr size_t kListedUnreadableLines = 20;

struct HistoryLog {
  std::vector<HistoryEntry> entries;  // history.old first, then history.tks, each in file order
  std::vector<UnreadableLine> unreadable;  // the first kListedUnreadableLines of them
  int unreadable_count = 0;                // all of them, listed or not
  std::vector<HistoryFileSummary> files;   // history.old, history.tks
};

// Parses one line (without its line end). Returns "" and fills `entry` (all but file and line
// number), or the reason the line cannot be a history line.
std::string parse_history_line(std::string_view line, HistoryEntry& entry);

// Splits a file's text into lines (CR LF or LF; a last line without its end counts) and parses
// each into `log`.
void parse_history_text(const std::string& file, std::string_view text, HistoryLog& log);

// Reads history.old and history.tks from the TKS directory ("" for the current one, else ending in
// "/"), line by line with the safe open every program uses for its files: a log of any size is
// read, holding one line of text at a time. A missing file is only noted; one that cannot be
// read is named with the reason.
HistoryLog read_history(const std::string& tks_directory);

// A text from a file, safe to show on a terminal or in a report: every byte that is not printable
// ASCII becomes "?", and a text longer than `limit` is cut with "...".
std::string printable_excerpt(std::string_view text, size_t limit = 60);

}  // namespace tks

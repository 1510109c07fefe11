#include "main/history_log.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/number_text.h"

namespace tks {
namespace {

constexpr size_t kPrintZone = 14;

// A decimal integer with a leading blank when it is not negative, no padding.
std::string signed_integer(int n) { return (n >= 0 ? " " : "") + std::to_string(n); }

// Blanks up to the start of the next print zone; a field that ends exactly on a zone boundary is
// followed by a whole zone of blanks.
void next_zone(std::string& line) { line.append(kPrintZone - line.size() % kPrintZone, ' '); }

}  // namespace

std::string history_line(const ClockFields& t, double amount, double adjustment_factor, const std::string& label) {
  std::string line = signed_integer(t.year) + "-" + signed_integer(t.month) + "-" + signed_integer(t.day);
  next_zone(line);
  line += signed_integer(t.hour) + ":" + signed_integer(t.minute) + ":" + signed_integer(t.second);
  next_zone(line);
  line += plain_number_text(static_cast<float>(amount)) + " ";
  next_zone(line);
  line += plain_number_text(std::floor(adjustment_factor)) + " ";
  next_zone(line);
  line += label + "\r\n";
  return line;
}

std::string old_history_path(const std::string& history_path) {
  return history_path.substr(0, history_path.size() < 3 ? 0 : history_path.size() - 3) + "old";
}

void rotate_history_file(const std::string& history_path) {
  const std::string old_path = old_history_path(history_path);
  if (!file_exists(old_path)) {
    rename_file(history_path, old_path);
    return;
  }
  // An earlier history.old that was never archived: renaming over it would lose it. The whole
  // log goes onto its end instead (written atomically, so a crash leaves at worst the log in both
  // files), and the log starts afresh.
  std::string old_text = read_whole_file(old_path);
  if (!old_text.empty() && old_text.back() != '\n') old_text += "\r\n";
  replace_file_atomically(old_path, old_text + read_whole_file(history_path));
  remove_file(history_path);
}

}  // namespace tks

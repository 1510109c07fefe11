#include "main/history_log.h"

#include <cmath>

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

}  // namespace tks

#include "report/clock_text.h"

#include <cmath>
#include <cstdio>

namespace tks {

namespace {

// Clock values from a damaged data file can be anything; dates are taken only of days from the
// start of day numbers to about the year 9999, where the calendar arithmetic holds.
constexpr double kLatestClockValue = 5373484.0 * kSecondsPerDay;

bool has_date(ClockValue v) { return v >= 0.0 && v < kLatestClockValue; }

std::string no_date(ClockValue v) {
  char text[48];
  std::snprintf(text, sizeof text, "(no date: %g)", v);
  return text;
}

}  // namespace

std::string date_text(ClockValue v) {
  if (!has_date(v)) return no_date(v);
  const ClockFields f = split_clock_value(v);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
  return text;
}

std::string date_time_text(ClockValue v) {
  if (!has_date(v)) return no_date(v);
  const ClockFields f = split_clock_value(std::round(v));
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return text;
}

std::string grouped_number(double value, int decimals) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6G", value);
    return text;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
  std::string digits = text;
  const size_t point = digits.find('.');
  const size_t whole = point == std::string::npos ? digits.size() : point;
  std::string out;
  for (size_t i = 0; i < whole; ++i) {
    if (i > 0 && (whole - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  out += digits.substr(whole);
  const bool negative = value < 0 && out.find_first_not_of("0.,") != std::string::npos;
  return negative ? "-" + out : out;
}

std::string signed_seconds(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%+.3f s", seconds);
  return text;
}

}  // namespace tks

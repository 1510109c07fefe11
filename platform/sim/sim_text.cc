#include "platform/sim/sim_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/sim/sim_state.h"

namespace tks {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at s[pos].
bool read_digits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!is_digit(s[pos + i])) return false;
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

double SimTimeText::fraction() const {
  if (fraction_digits.empty()) return 0;
  return std::strtod(("0." + fraction_digits).c_str(), nullptr);
}

bool SimTimeText::is_valid() const {
  return year >= 1 && year <= 9999 && is_calendar_date(year, month, day) && dos_accepts_time(hour, minute, second, 0);
}

std::optional<SimTimeText> parse_sim_time_text(std::string_view text) {
  const std::string_view s = trim(text);
  SimTimeText t;
  size_t pos = 0;
  if (!read_digits(s, pos, 4, t.year) || !expect(s, pos, '-') || !read_digits(s, pos, 2, t.month) ||
      !expect(s, pos, '-') || !read_digits(s, pos, 2, t.day)) {
    return std::nullopt;
  }
  // One or more blanks between date and time.
  if (!expect(s, pos, ' ')) return std::nullopt;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (!read_digits(s, pos, 2, t.hour) || !expect(s, pos, ':') || !read_digits(s, pos, 2, t.minute) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, t.second)) {
    return std::nullopt;
  }
  if (pos < s.size()) {
    if (!expect(s, pos, '.')) return std::nullopt;
    while (pos < s.size() && is_digit(s[pos])) t.fraction_digits += s[pos++];
    if (t.fraction_digits.empty() || pos != s.size()) return std::nullopt;
  }
  return t;
}

std::optional<double> parse_sim_number(std::string_view text) {
  const std::string s(trim(text));
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  // strtod also reads hexadecimal and "inf"/"nan"; only plain decimals are meant here.
  for (const char c : s) {
    if (!is_digit(c) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return std::nullopt;
  }
  return v;
}

std::optional<double> parse_sim_duration(std::string_view text) {
  std::string_view s = trim(text);
  double unit = 1;
  if (!s.empty()) {
    switch (s.back()) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      default: unit = 0; break;
    }
    if (unit != 0) {
      s.remove_suffix(1);
      if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) return std::nullopt;  // "5 m"
    } else {
      unit = 1;
    }
  }
  const std::optional<double> n = parse_sim_number(s);
  if (!n || *n < 0) return std::nullopt;
  return *n * unit;
}

std::string sim_error_text(double seconds) {
  double rounded = std::nearbyint(seconds * 1000.0) / 1000.0;
  if (rounded == 0) rounded = 0;  // no "-0.000"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%+.3f", rounded);
  return buf;
}

}  // namespace tks

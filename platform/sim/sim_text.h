// The texts tkssim reads and writes: dates and times, durations, numbers, clock errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tks {

// "YYYY-MM-DD HH:MM:SS[.f...]" split into its numbers; only the shape is checked here.
struct SimTimeText {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string fraction_digits;  // the digits after the point, possibly none

  // The fraction as seconds (".5" is 0.5).
  double fraction() const;
  // True when the fields name a real date and a time of day 00:00:00 to 23:59:59.
  bool is_valid() const;
};
std::optional<SimTimeText> parse_sim_time_text(std::string_view text);

// A duration in seconds: a number with an optional unit s, m, h or d ("90", "90s", "15m", "2h",
// "10d", "0.5s"). Negative durations are refused.
std::optional<double> parse_sim_duration(std::string_view text);

// A decimal number, the whole text ("-5", "100", "2.5", "+1e3").
std::optional<double> parse_sim_number(std::string_view text);

// A clock error for show: sign, seconds, three decimals ("+8.640", "-0.250", "+0.000").
std::string sim_error_text(double seconds);

}  // namespace tks

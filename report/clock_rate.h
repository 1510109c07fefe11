// The adjustment factor in the units people use for a clock's rate.
//
// The factor (AF) is the number of seconds of running after which the clock needs one second of
// correction: positive for a slow clock, negative for a fast one. A clock that gains g seconds per
// second therefore has AF = -1 / g; in parts per million, g = -1e6 / AF.
#pragma once

#include <string>

namespace tks {

// |AF| at or beyond this is no rate at all: 1E+300 means no measurement yet, 1E+15 a measurement
// that counted no correction (about 0.03 s in a thousand years).
constexpr double kNoRateFactor = 1e15;

constexpr double kSecondsPerYear = 365.2425 * 86400.0;

struct ClockRate {
  bool measured = false;
  double gain_ppm = 0.0;  // positive: the clock gains (runs fast); negative: it loses
  double seconds_per_day() const { return gain_ppm * 1e-6 * 86400.0; }
  double minutes_per_year() const { return gain_ppm * 1e-6 * kSecondsPerYear / 60.0; }
};

ClockRate rate_of_factor(double adjustment_factor);

// The factor that corrects a clock gaining `gain_ppm` (1E+300 for a clock that keeps time).
double factor_of_rate(double gain_ppm);

// "gains 23.000 ppm (1.987 s a day, 12.09 min a year)", or "keeps time" for a rate below a
// thousandth of a ppm.
std::string describe_rate(double gain_ppm);

}  // namespace tks

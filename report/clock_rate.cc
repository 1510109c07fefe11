#include "report/clock_rate.h"

#include <cmath>
#include <cstdio>

#include "common/data_file.h"

namespace tks {

ClockRate rate_of_factor(double adjustment_factor) {
  ClockRate rate;
  if (!std::isfinite(adjustment_factor) || adjustment_factor == 0.0 || std::fabs(adjustment_factor) >= kNoRateFactor) {
    return rate;
  }
  rate.measured = true;
  rate.gain_ppm = -1e6 / adjustment_factor;
  return rate;
}

double factor_of_rate(double gain_ppm) {
  if (std::fabs(gain_ppm) < 1e-9) return kNoMeasurementFactor;
  return -1e6 / gain_ppm;
}

std::string describe_rate(double gain_ppm) {
  if (std::fabs(gain_ppm) < 0.0005) return "keeps time (less than 0.001 ppm)";
  ClockRate r;
  r.gain_ppm = std::fabs(gain_ppm);
  char text[128];
  std::snprintf(text, sizeof text, "%s %.3f ppm (%.3f s a day, %.2f min a year)", gain_ppm > 0 ? "gains" : "loses",
                r.gain_ppm, r.seconds_per_day(), r.minutes_per_year());
  return text;
}

}  // namespace tks

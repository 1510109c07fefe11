#include "platform/utc_correction.h"

#include <cmath>

namespace tks {
namespace {

// How often read_tick_clock looks at the tick count: well within one tick (55 ms), so the
// reading is taken close to the tick's start, without spinning.
constexpr double kTickPoll = 0.001;
constexpr double kMidnightPoll = 0.01;
// A zone of up to 14 hours and a longitude of up to 180 degrees (12 hours) between a clock's time
// mode and Universal time, with room to spare.
constexpr double kMostUsableShift = 2 * kSecondsPerDay;

}  // namespace

double utc_shift(TimeMode clock_mode, double time_zone_hours, double longitude_degrees) {
  return mode_shift_between(clock_mode, time_mode::kUniversal, time_zone_hours, longitude_degrees);
}

float tick_seconds(ClockDevice& clock) {
  // The BIOS counts 1193180 / 65536 ticks a second; the platform's tick count runs at the
  // rate its own DOS clock keeps, so that rate turns ticks back into the clock's seconds.
  return static_cast<float>(static_cast<double>(clock.read_tick_count()) / kTicksPerSecond);
}

ClockValue read_tick_clock(ClockDevice& clock) {
  while (tick_seconds(clock) > 86398.0f) clock.pause(kMidnightPoll);
  const DosDate date = clock.read_dos_date();
  const double midnight = static_cast<double>(day_number_of(date.year, date.month, date.day)) * kSecondsPerDay;
  const float first = tick_seconds(clock);
  float now = first;
  while (now == first) {
    clock.pause(kTickPoll);
    now = tick_seconds(clock);
  }
  return midnight + static_cast<double>(now);
}

std::optional<double> utc_correction(ClockDevice& clock, ClockValue reference_utc, TimeMode clock_mode,
                                     double time_zone_hours, double longitude_degrees) {
  if (UniversalSystemClock* universal = clock.universal_system_clock()) {
    return reference_utc - universal->read_universal_time();
  }
  const double shift = utc_shift(clock_mode, time_zone_hours, longitude_degrees);
  const ClockValue now = read_tick_clock(clock);
  const double correction = reference_utc - now - shift;
  // Between Universal time and any time mode lie at most a zone and a longitude: about a day.
  if (!std::isfinite(correction) || !(std::fabs(shift) <= kMostUsableShift)) return std::nullopt;
  return correction;
}

}  // namespace tks

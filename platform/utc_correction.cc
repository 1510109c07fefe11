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

ClockValue read_tick_clock(ClockDevice& clock, const std::function<void()>& before_each_look) {
  while (tick_seconds(clock) > 86398.0f) clock.pause(kMidnightPoll);
  const DosDate date = clock.read_dos_date();
  const double midnight = static_cast<double>(day_number_of(date.year, date.month, date.day)) * kSecondsPerDay;
  if (before_each_look) before_each_look();
  const float first = tick_seconds(clock);
  float now = first;
  while (now == first) {
    clock.pause(kTickPoll);
    if (before_each_look) before_each_look();
    now = tick_seconds(clock);
  }
  return midnight + static_cast<double>(now);
}

ComparableReading read_for_comparison(ClockDevice& clock, const std::function<void()>& before_each_look) {
  if (UniversalSystemClock* universal = clock.universal_system_clock()) {
    if (before_each_look) before_each_look();
    const ClockValue now = universal->read_universal_time();
    if (before_each_look) before_each_look();
    return {now, true};
  }
  return {read_tick_clock(clock, before_each_look), false};
}

ComparableReading read_for_comparison_at_once(ClockDevice& clock) {
  if (UniversalSystemClock* universal = clock.universal_system_clock()) return {universal->read_universal_time(), true};
  float seconds = tick_seconds(clock);
  DosDate date = clock.read_dos_date();
  // A count that went back has passed midnight between the two looks at it: the date read may be
  // either day's, the one read now is the later count's.
  if (const float after = tick_seconds(clock); after < seconds) {
    date = clock.read_dos_date();
    seconds = after;
  }
  const double midnight = static_cast<double>(day_number_of(date.year, date.month, date.day)) * kSecondsPerDay;
  return {midnight + static_cast<double>(seconds) + 0.5 / kTicksPerSecond, false};
}

std::optional<double> correction_against(const ComparableReading& reading, ClockValue reference_utc,
                                         TimeMode clock_mode, double time_zone_hours, double longitude_degrees) {
  // A clock that counts Universal time has the same error in every time mode it is shown in.
  if (reading.universal) return reference_utc - reading.value;
  const double shift = utc_shift(clock_mode, time_zone_hours, longitude_degrees);
  const double correction = reference_utc - reading.value - shift;
  // Between Universal time and any time mode lie at most a zone and a longitude: about a day.
  if (!std::isfinite(correction) || !(std::fabs(shift) <= kMostUsableShift)) return std::nullopt;
  return correction;
}

std::optional<double> utc_correction(ClockDevice& clock, ClockValue reference_utc, TimeMode clock_mode,
                                     double time_zone_hours, double longitude_degrees) {
  return correction_against(read_for_comparison(clock), reference_utc, clock_mode, time_zone_hours, longitude_degrees);
}

}  // namespace tks

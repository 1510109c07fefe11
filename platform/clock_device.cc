// The ClockDevice's own bodies: what a PC does with its registers alone, for a device that has
// nothing better (the simulated PC); the host overrides them with what a continuous clock can do.
#include "platform/clock_device.h"

#include <algorithm>
#include <cmath>

#include "platform/clock_routines.h"

namespace tks {
namespace {

// How often the RTC is looked at while waiting for its second to change.
constexpr double kRtcPollInterval = 0.01;
constexpr int kTicksBeforeRaisedFraction = 8;

}  // namespace

bool dos_accepts_date(int year, int month, int day) {
  return year >= 1980 && year <= 2099 && is_calendar_date(year, month, day);
}

bool dos_accepts_time(int hour, int minute, int second, int hundredths) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && hundredths >= 0 &&
         hundredths < 100;
}

ClockResult<> ClockDevice::wait_rtc_update(double max_seconds) {
  const ClockResult<RtcTimeRegisters> first = read_rtc_time();
  if (!first.done()) return first.refusal();
  const int polls = static_cast<int>(max_seconds / kRtcPollInterval);
  for (int i = 0; i < polls; ++i) {
    pause(kRtcPollInterval);
    const ClockResult<RtcTimeRegisters> now = read_rtc_time();
    if (!now.done()) return now.refusal();
    if (now->second != first->second) return {};
  }
  return rtc_stopped();
}

namespace {

int hundredths_of_day(int hour, int minute, int second, int hundredths) {
  return ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
}

// The timer count whose tick shows this hundredth of the day: the last one that shows no later
// time. (Every tick shows a hundredth of its own, a tick being longer than a hundredth.)
double count_showing(int hundredths) {
  return std::ceil((hundredths + 1) / 100.0 * kTicksPerSecond - 1e-7) - 1.0;
}

// Sets the time of day of the tick with this count (within the day), by the time in the middle
// of that tick, which no other tick shows.
ClockResult<> set_dos_time_of_tick(ClockDevice& clock, double count) {
  const double last_count = std::floor(kSecondsPerDay * kTicksPerSecond) - 1.0;
  const int h = static_cast<int>(std::floor((std::clamp(count, 0.0, last_count) + 0.5) / kTicksPerSecond * 100.0));
  return clock.set_dos_time(static_cast<int16_t>(h / 360000), static_cast<int16_t>(h / 6000 % 60),
                            static_cast<int16_t>(h / 100 % 60), static_cast<int16_t>(h % 100));
}

}  // namespace

// DOS sets the tick count and the timer runs on in its phase, so a set can move the clock by whole
// ticks only. The fields are a reading of the clock plus an amount, both to the hundredth (the
// amount cut: half a hundredth short on average), computed at once: the count moves by the whole
// ticks nearest to what the fields move from the tick showing now. The clock then lands within
// half a tick of the amount, where the count of the last tick not later than the fields would
// leave it up to a tick short, and half a tick on average. The clock is read before the date is
// set, so that the reading the fields came from and this one fall in the same tick but for the
// microseconds between the two.
ClockResult<> ClockDevice::set_dos_date_time(const ClockFields& t) {
  const DosTime now = read_dos_time();
  ClockResult<> date = set_dos_date(t.year, t.month, t.day);
  if (!date.done()) return date;
  if (!dos_accepts_time(t.hour, t.minute, t.second, t.hundredths)) {
    return set_dos_time(t.hour, t.minute, t.second, t.hundredths);
  }
  const int shown = hundredths_of_day(now.hour, now.minute, now.second, now.hundredths);
  const int wanted = hundredths_of_day(t.hour, t.minute, t.second, t.hundredths);
  return set_dos_time_of_tick(
      *this, count_showing(shown) + std::round((wanted - shown + 0.5) / 100.0 * kTicksPerSecond));
}

// The DOS clock is set to the tick that, at the timer's phase, comes nearest the RTC's second plus
// the fraction. The set keeps the timer's phase, so where the second began within its tick decides
// where the clock lands: latched from the timer at the second (as a PC reads its timer's counter),
// the clock lands within half a tick of the RTC plus the fraction; where the clock cannot tell,
// half a tick is taken, and it lands within a tick, on it on average. DOS takes no hundredths
// below 40 here, right after the RTC's second began: a smaller fraction is set once 0.40 s have
// passed, with the time since the second began, eight tick changes later (0.38-0.44 s). (The
// fields of the fraction themselves, 40 hundredths higher for a small one, the tick taken as the
// last not later than them, left the clock 0.01 s ahead on average, and a small fraction 0.04 s
// behind and up to 0.1 s; with six tick changes, 0.07-0.125 s ahead. A reference call measures
// the DOS clock, so such a lead or lag went into the RTC's correction.)
ClockResult<> ClockDevice::set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second,
                                                         double fraction) {
  const double f = std::fabs(fraction);
  const auto h = static_cast<int16_t>(std::floor(f * 100.0));
  if (!dos_accepts_time(hour, minute, second, 0)) return set_dos_time(hour, minute, second, h);
  const double rtc_second = (hour * 60.0 + minute) * 60.0 + second;
  const double phase_at_second = timer_phase().value_or(0.5);
  // Ticks from the RTC's second to the count set, at the phase the timer has when it is set: at
  // once, the timer is that phase into the tick of the second; after the wait, the second began
  // the eight changes less that phase before the last of them, and the phase since is kept.
  double ticks_on = -phase_at_second;
  if (h < 40) {
    wait_timer_ticks(*this, kTicksBeforeRaisedFraction);
    ticks_on = kTicksBeforeRaisedFraction - phase_at_second;
  }
  // Never a time below the second's 40 hundredths: the middle of the tick set is at or after it.
  const double earliest = std::ceil((rtc_second + 0.40) * kTicksPerSecond - 0.5);
  return set_dos_time_of_tick(*this,
                              std::max(earliest, std::round((rtc_second + f) * kTicksPerSecond + ticks_on)));
}

}  // namespace tks

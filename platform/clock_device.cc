// The ClockDevice's own bodies: what a PC does with its registers alone, for a device that has
// nothing better (the simulated PC); the host overrides them with what a continuous clock can do.
#include "platform/clock_device.h"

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

ClockResult<> ClockDevice::set_dos_date_time(const ClockFields& t) {
  ClockResult<> date = set_dos_date(t.year, t.month, t.day);
  if (!date.done()) return date;
  return set_dos_time(t.hour, t.minute, t.second, t.hundredths);
}

// DOS takes no hundredths below 40 here, right after the RTC's second began: a smaller fraction
// is set 40 hundredths higher once 0.40 s have passed. The wait counts timer ticks, and eight
// tick changes come 7-8 ticks (0.38-0.44 s) after the second began, so the DOS clock lands within
// a tick of the RTC plus the fraction. (Six, 0.27-0.33 s, left it 0.07-0.125 s ahead of the
// fraction booked; a reference call then measured that lead as the clock's error whenever the
// fraction was under 0.40 s, and not otherwise.)
ClockResult<> ClockDevice::set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second,
                                                         double fraction) {
  auto h = static_cast<int16_t>(std::floor(std::fabs(fraction) * 100.0));
  if (h < 40) {
    wait_timer_ticks(*this, kTicksBeforeRaisedFraction);
    h = static_cast<int16_t>(h + 40);
  }
  return set_dos_time(hour, minute, second, h);
}

}  // namespace tks

// The ClockDevice's own bodies: what a PC does with its registers alone, for a device that has
// nothing better (the simulated PC); the host overrides them with what a continuous clock can do.
#include "platform/clock_device.h"

#include <cmath>

#include "platform/clock_routines.h"

namespace tks {
namespace {

// How often the RTC is looked at while waiting for its second to change.
constexpr double kRtcPollInterval = 0.01;

}  // namespace

bool dos_accepts_date(int year, int month, int day) {
  return year >= 1980 && year <= 2099 && is_calendar_date(year, month, day);
}

bool dos_accepts_time(int hour, int minute, int second, int hundredths) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && hundredths >= 0 &&
         hundredths < 100;
}

bool ClockDevice::wait_rtc_update(double max_seconds) {
  const uint8_t s0 = read_rtc_time().second;
  const int polls = static_cast<int>(max_seconds / kRtcPollInterval);
  for (int i = 0; i < polls; ++i) {
    pause(kRtcPollInterval);
    if (read_rtc_time().second != s0) return true;
  }
  return false;
}

int16_t ClockDevice::set_dos_date_time(const ClockFields& t) {
  const int16_t date = set_dos_date(t.year, t.month, t.day);
  if (date != kDosAccepted) return date;
  return set_dos_time(t.hour, t.minute, t.second, t.hundredths);
}

void ClockDevice::set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second, double fraction) {
  auto h = static_cast<int16_t>(std::floor(std::fabs(fraction) * 100.0));
  if (h < 40) {
    wait_timer_ticks(*this, 6);
    h = static_cast<int16_t>(h + 40);
  }
  set_dos_time(hour, minute, second, h);
}

}  // namespace tks

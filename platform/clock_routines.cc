#include "platform/clock_routines.h"

namespace tks {
namespace {

// How often the polling loops look at a clock again. A tick lasts 55 ms, so this is well inside
// one tick while keeping the loops from spinning.
constexpr double kPollInterval = 0.01;

}  // namespace

float time_of_day_seconds(ClockDevice& clock) {
  const DosTime t = clock.read_dos_time();
  const int32_t hundredths = ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  return static_cast<float>(hundredths) / 100.0f;
}

ClockValue read_clock_value(ClockDevice& clock) {
  while (time_of_day_seconds(clock) > 86398.0f) clock.pause(kPollInterval * 5);
  const DosDate date = clock.read_dos_date();
  const DayNumber n = day_number_of(date.year, date.month, date.day);
  const float t = time_of_day_seconds(clock);
  return static_cast<double>(n) * kSecondsPerDay + static_cast<double>(t);
}

void wait_timer_ticks(ClockDevice& clock, int n) {
  for (int round = 0; round < n; ++round) {
    const float t = time_of_day_seconds(clock);
    while (time_of_day_seconds(clock) == t) clock.pause(kPollInterval);
  }
}

namespace {

RtcTime decode_rtc_time(const RtcTimeRegisters& r) {
  RtcTime t;
  t.hour = static_cast<int16_t>(bcd_decode(r.hour));
  t.minute = static_cast<int16_t>(bcd_decode(r.minute));
  t.second = static_cast<int16_t>(bcd_decode(r.second));
  t.option = r.option;
  return t;
}

}  // namespace

ClockResult<RtcTime> read_rtc_at_next_second(ClockDevice& clock) {
  if (ClockResult<> waited = clock.wait_rtc_update(kRtcSecondTimeout); !waited.done()) return waited.refusal();
  const ClockResult<RtcTimeRegisters> r = clock.read_rtc_time();
  // A read that failed gives no time of day.
  if (!r.done()) return r.refusal();
  return decode_rtc_time(r.value());
}

ClockResult<CivilDate> read_rtc_civil_date(ClockDevice& clock) {
  const ClockResult<RtcDateRegisters> r = clock.read_rtc_date();
  if (!r.done()) return r.refusal();
  CivilDate d;
  d.year = static_cast<int16_t>(bcd_decode(r->century) * 100 + bcd_decode(r->year));
  d.month = static_cast<int16_t>(bcd_decode(r->month));
  d.day = static_cast<int16_t>(bcd_decode(r->day));
  return d;
}

ClockResult<> write_rtc_time(ClockDevice& clock, int hour, int minute, int second) {
  return clock.set_rtc_time({bcd_encode(hour), bcd_encode(minute), bcd_encode(second), 0});
}

ClockResult<> write_rtc_date(ClockDevice& clock, int year, int month, int day) {
  return clock.set_rtc_date({bcd_encode(year / 100), bcd_encode(year % 100), bcd_encode(month), bcd_encode(day)});
}

ClockResult<> sync_dos_to_rtc(ClockDevice& clock, double fraction) {
  const ClockResult<RtcTime> t = read_rtc_at_next_second(clock);
  if (!t.done()) return t.refusal();
  // Writing the RTC time back switches its daylight-saving option off. It is written at once,
  // while the second read has only just begun: an RTC that restarts its second when it is set
  // (as a CMOS clock set through the kernel does) would otherwise lose the tick wait below.
  // The results of the sets are not used.
  static_cast<void>(write_rtc_time(clock, t->hour, t->minute, t->second));
  static_cast<void>(clock.set_dos_time_after_rtc_second(t->hour, t->minute, t->second, fraction));
  const ClockResult<CivilDate> d = read_rtc_civil_date(clock);
  if (!d.done()) return d.refusal();
  static_cast<void>(clock.set_dos_date(d->year, d->month, d->day));
  return {};
}

bool detect_rtc(ClockDevice& clock) {
  // An RTC that cannot be read just now is there all the same.
  const ClockResult<CivilDate> d = read_rtc_civil_date(clock);
  return !d.done() || d->year != 0;
}

}  // namespace tks

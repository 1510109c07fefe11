#include "platform/host/host_clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "common/calendar.h"
#include "platform/host/host_local_time.h"

namespace tks {
namespace {

int seconds_since_midnight(const tm& t) { return (t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec; }

int64_t nanoseconds_of(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

timespec timespec_of(int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1'000'000'000;
    t.tv_sec -= 1;
  }
  return t;
}

}  // namespace

HostClock::HostClock(HostSystemCalls& calls, HostRtcOptions rtc_options)
    : calls_(calls), view_(calls), rtc_(calls, std::move(rtc_options), &view_) {}

HostClock::ShownNow HostClock::shown_now() {
  ShownNow now;
  calls_.clock_gettime(CLOCK_REALTIME, &now.instant);
  now.fields = view_.shown_at(now.instant.tv_sec);
  return now;
}

CivilZone HostClock::zone_now() {
  timespec now{};
  calls_.clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  CivilZone zone;
  if (!calls_.localtime(now.tv_sec, &local)) return zone;
  zone.daylight = local.tm_isdst > 0;
  // The zone's offset now, less the hour daylight saving time adds to its standard time.
  zone.standard_hours = static_cast<double>(local.tm_gmtoff - (zone.daylight ? 3600 : 0)) / 3600.0;
  if (local.tm_zone != nullptr) zone.abbreviation = local.tm_zone;
  return zone;
}

ClockValue HostClock::read_universal_time() {
  timespec now{};
  calls_.clock_gettime(CLOCK_REALTIME, &now);
  const LocalTimeFields f = utc_fields_of(now.tv_sec);
  return static_cast<double>(day_number_of(f.year, f.month, f.day)) * kSecondsPerDay +
         static_cast<double>((f.hour * 60 + f.minute) * 60 + f.second) + static_cast<double>(now.tv_nsec) * 1e-9;
}

DosDate HostClock::read_dos_date() {
  const ShownNow now = shown_now();
  return {static_cast<int16_t>(now.fields.tm_year + 1900), static_cast<int16_t>(now.fields.tm_mon + 1),
          static_cast<int16_t>(now.fields.tm_mday), static_cast<int16_t>(now.fields.tm_wday)};
}

DosTime HostClock::read_dos_time() {
  // DOS keeps the time as timer ticks since midnight, so its hundredths step 5 or 6 at a time.
  const ShownNow now = shown_now();
  const int seconds = seconds_since_midnight(now.fields);
  const double exact = seconds + static_cast<double>(now.instant.tv_nsec) * 1e-9;
  const double ticked = std::floor(exact * kTicksPerSecond) / kTicksPerSecond;
  // The tick that began in the previous second still shows this second's field.
  const int hundredths = std::clamp(static_cast<int>(ticked * 100.0), seconds * 100, seconds * 100 + 99);
  // The instant this reading shows: the clock less the part of its tick (and hundredth) that is cut.
  const auto cut_ns = static_cast<int64_t>(std::llround((exact - hundredths / 100.0) * 1e9));
  last_shown_ns_ = nanoseconds_of(now.instant) - cut_ns;
  return {static_cast<int16_t>(hundredths / 360000), static_cast<int16_t>(hundredths / 6000 % 60),
          static_cast<int16_t>(hundredths / 100 % 60), static_cast<int16_t>(hundredths % 100)};
}

uint32_t HostClock::read_tick_count() {
  const ShownNow now = shown_now();
  const double exact = seconds_since_midnight(now.fields) + static_cast<double>(now.instant.tv_nsec) * 1e-9;
  return static_cast<uint32_t>(exact * kTicksPerSecond);
}

std::optional<double> HostClock::seconds_until_dos_time(double time_of_day) {
  const ShownNow now = shown_now();
  const double exact = seconds_since_midnight(now.fields) + static_cast<double>(now.instant.tv_nsec) * 1e-9;
  // The reading shows the hundredths of its tick cut, so it reaches time_of_day with the first
  // tick at or after the hundredth that holds it.
  const double hundredths = std::ceil(time_of_day * 100.0 - 1e-6);
  const double tick = std::ceil(hundredths / 100.0 * kTicksPerSecond - 1e-9);
  const double at = std::min(tick / kTicksPerSecond, 86400.0);
  return std::max(0.0, at - exact);
}

ClockResult<> HostClock::set_system_clock(const timespec& t) {
  if (calls_.clock_settime(CLOCK_REALTIME, &t) == 0) {
    // The clock has moved: a reading taken before no longer shows where it stands.
    last_shown_ns_.reset();
    return {};
  }
  return clock_failure(clock_set_refusal("system clock", errno));
}

ClockResult<> HostClock::step_system_clock(int64_t step_ns) {
  // The kernel moves the clock by the step from wherever it stands at that instant, so the time
  // that passed since the clock was read, and the part of its tick, are kept: the clock moves by
  // the step and nothing else.
  if (calls_.step_realtime(timespec_of(step_ns)) == 0) {
    last_shown_ns_.reset();
    return {};
  }
  return clock_failure(clock_set_refusal("system clock", errno));
}

ClockResult<> HostClock::set_dos_date(int16_t year, int16_t month, int16_t day) {
  if (!dos_accepts_date(year, month, day)) return value_refused();
  const ShownNow now = shown_now();
  LocalTimeFields f = fields_of_tm(now.fields);
  f.year = year;
  f.month = month;
  f.day = day;
  const std::optional<time_t> moved = view_.instant_shown_as(f, now.fields.tm_isdst);
  if (!moved) return clock_failure("the new date cannot be shown in this time zone");
  // DOS changes the date alone: the time of day and its fraction run on.
  return step_system_clock(static_cast<int64_t>(*moved - now.instant.tv_sec) * 1'000'000'000);
}

ClockResult<time_t> HostClock::instant_today_at(int hour, int minute, int second) {
  const ShownNow now = shown_now();
  LocalTimeFields f = fields_of_tm(now.fields);
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  const std::optional<time_t> moment = view_.instant_shown_as(f, now.fields.tm_isdst);
  if (!moment) return clock_failure("the new time cannot be shown in this time zone");
  return *moment;
}

ClockResult<> HostClock::set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) {
  if (!dos_accepts_time(hour, minute, second, hundredths)) return value_refused();
  const ClockResult<time_t> moment = instant_today_at(hour, minute, second);
  if (!moment.done()) return moment.refusal();
  // The time alone is set only to copy the RTC into the DOS clock, just after the RTC began its
  // second: the clock is set to the instant the fields name, so that it reads the RTC's second
  // plus the hundredths from then on.
  timespec t{};
  t.tv_sec = moment.value();
  t.tv_nsec = static_cast<long>(hundredths) * 10'000'000L;
  return set_system_clock(t);
}

ClockResult<> HostClock::set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second, double fraction) {
  const std::optional<double> began = rtc_.last_second_began_at();
  if (!began || !(fraction >= 0.0 && fraction < 1.0)) {
    return ClockDevice::set_dos_time_after_rtc_second(hour, minute, second, fraction);
  }
  if (!dos_accepts_time(hour, minute, second, 0)) return value_refused();
  const ClockResult<time_t> moment = instant_today_at(hour, minute, second);
  if (!moment.done()) return moment.refusal();
  // The clock reads the RTC's second plus the fraction at the instant that second began, and has
  // run on since: the DOS clock leads the RTC by the fraction itself, which is what is booked. (DOS
  // could not set hundredths below 40 right after the second began, and so set a small fraction
  // 0.40 s higher after a pause; a continuous clock needs neither.)
  const auto wanted_at_edge = static_cast<int64_t>(moment.value()) * 1'000'000'000 + std::llround(fraction * 1e9);
  const auto since_edge = std::llround((host_monotonic_seconds(calls_) - *began) * 1e9);
  timespec realtime{};
  calls_.clock_gettime(CLOCK_REALTIME, &realtime);
  return step_system_clock(wanted_at_edge + since_edge - nanoseconds_of(realtime));
}

ClockResult<> HostClock::set_dos_date_time(const ClockFields& t) {
  if (!dos_accepts_date(t.year, t.month, t.day) || !dos_accepts_time(t.hour, t.minute, t.second, t.hundredths)) {
    return value_refused();
  }
  // The fields are taken in the daylight-saving state of the present reading, as a set of the
  // time alone takes them: the new time was computed from that reading.
  const ShownNow now = shown_now();
  const std::optional<time_t> moment =
      view_.instant_shown_as({t.year, t.month, t.day, t.hour, t.minute, t.second}, now.fields.tm_isdst);
  if (!moment) return clock_failure("the new date and time cannot be shown in this time zone");
  const int64_t target_ns = static_cast<int64_t>(*moment) * 1'000'000'000 + t.hundredths * int64_t{10'000'000};
  // A correction is the reading it was computed from plus the amount. On a PC, DOS sets the tick
  // count and the timer runs on in its phase; here the clock is moved by what the fields moved
  // from that reading. Without one (nothing read since the last set), the reading now.
  if (!last_shown_ns_) read_dos_time();
  return step_system_clock(target_ns - *last_shown_ns_);
}

}  // namespace tks

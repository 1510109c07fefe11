#include "platform/host/host_clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "common/calendar.h"
#include "platform/host/host_local_time.h"

namespace tks {
namespace {

int seconds_since_midnight(const tm& t) { return (t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec; }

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

int16_t HostClock::set_system_clock(const timespec& t) {
  if (calls_.clock_settime(CLOCK_REALTIME, &t) == 0) return kDosAccepted;
  failure_ = clock_set_refusal("system clock", errno);
  return kDosRejected;
}

int16_t HostClock::set_dos_date(int16_t year, int16_t month, int16_t day) {
  failure_.clear();
  if (!dos_accepts_date(year, month, day)) return kDosRejected;
  const ShownNow now = shown_now();
  LocalTimeFields f = fields_of_tm(now.fields);
  f.year = year;
  f.month = month;
  f.day = day;
  const std::optional<time_t> moved = view_.instant_shown_as(f, now.fields.tm_isdst);
  if (!moved) {
    failure_ = "the new date cannot be shown in this time zone";
    return kDosRejected;
  }
  // DOS changes the date alone: the time of day and its fraction run on. The step is applied to
  // a fresh reading, so that no time is lost between reading and setting.
  const time_t step = *moved - now.instant.tv_sec;
  timespec t{};
  calls_.clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec += step;
  return set_system_clock(t);
}

int16_t HostClock::set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) {
  failure_.clear();
  if (!dos_accepts_time(hour, minute, second, hundredths)) return kDosRejected;
  const ShownNow now = shown_now();
  LocalTimeFields f = fields_of_tm(now.fields);
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  const std::optional<time_t> moment = view_.instant_shown_as(f, now.fields.tm_isdst);
  if (!moment) {
    failure_ = "the new time cannot be shown in this time zone";
    return kDosRejected;
  }
  timespec t{};
  t.tv_sec = *moment;
  t.tv_nsec = static_cast<long>(hundredths) * 10'000'000L;
  return set_system_clock(t);
}

int16_t HostClock::set_dos_date_time(const ClockFields& t) {
  failure_.clear();
  if (!dos_accepts_date(t.year, t.month, t.day) || !dos_accepts_time(t.hour, t.minute, t.second, t.hundredths)) {
    return kDosRejected;
  }
  // The fields are taken in the daylight-saving state of the present reading, as a set of the
  // time alone takes them: the new time was computed from that reading.
  const ShownNow now = shown_now();
  const std::optional<time_t> moment =
      view_.instant_shown_as({t.year, t.month, t.day, t.hour, t.minute, t.second}, now.fields.tm_isdst);
  if (!moment) {
    failure_ = "the new date and time cannot be shown in this time zone";
    return kDosRejected;
  }
  timespec instant{};
  instant.tv_sec = *moment;
  instant.tv_nsec = static_cast<long>(t.hundredths) * 10'000'000L;
  return set_system_clock(instant);
}

void HostClock::set_rtc_time(const RtcTimeRegisters& r) {
  rtc_.set_time(r);
  failure_ = rtc_.last_set_failure();
}

void HostClock::set_rtc_date(const RtcDateRegisters& r) {
  rtc_.set_date(r);
  failure_ = rtc_.last_set_failure();
}

}  // namespace tks

#include "platform/sim/sim_universal_clock.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/calendar.h"

namespace tks {
namespace {

constexpr double kDay = 86400.0;

int64_t whole(double seconds) { return static_cast<int64_t>(std::floor(seconds)); }

double midnight_of(double local) { return std::floor(local / kDay) * kDay; }

void require_universal(const SimState& s) {
  if (!s.universal_system_clock) throw std::runtime_error("this simulated PC keeps no Universal-time clock");
}

}  // namespace

SimUniversalClock::SimUniversalClock(std::string path, SimPc::HostSeconds host_seconds)
    : SimClock(std::move(path), std::move(host_seconds)) {
  require_universal(pc().state());
  zone();
}

SimUniversalClock::SimUniversalClock(const SimState& state, SimPc::HostSeconds host_seconds)
    : SimClock(state, std::move(host_seconds)) {
  require_universal(state);
  zone();
}

const ZoneRules& SimUniversalClock::zone() {
  // The zone can change while a program runs (a journey): its rules are read again then.
  const std::string& name = pc().state().zone_name;
  if (!zone_ || zone_->name() != name) zone_ = ZoneRules::load(name);
  return *zone_;
}

int32_t SimUniversalClock::offset_shown_at(int64_t instant) {
  if (ahead_) return static_cast<int32_t>(*ahead_);
  return zone().at(instant).utc_offset;
}

int64_t SimUniversalClock::instant_shown_as(int64_t local_seconds, int32_t present_offset) {
  if (ahead_) return local_seconds - *ahead_;
  return zone().instant_of_local(local_seconds, present_offset);
}

SimUniversalClock::Shown SimUniversalClock::shown_now() {
  Shown now;
  now.system = sim_clock_reading(pc().state().dos, pc().true_time());
  now.offset = offset_shown_at(whole(now.system));
  now.shown = now.system + now.offset;
  now.time_of_day = now.shown - midnight_of(now.shown);
  return now;
}

CivilZone SimUniversalClock::zone_now() {
  const ZoneTime z = zone().at(whole(sim_clock_reading(pc().state().dos, pc().true_time())));
  CivilZone civil;
  civil.daylight = z.daylight;
  civil.standard_hours = static_cast<double>(standard_offset_of(z)) / 3600.0;
  civil.abbreviation = z.abbreviation;
  return civil;
}

ClockValue SimUniversalClock::read_universal_time() {
  return sim_clock_reading(pc().state().dos, pc().true_time()) + kDayNumberUnixEpoch * kDay;
}

DosDate SimUniversalClock::read_dos_date() { return dos_date_of(sim_fields_of(std::floor(shown_now().shown))); }

DosTime SimUniversalClock::read_dos_time() {
  // DOS keeps the time as timer ticks since midnight, so its hundredths step 5 or 6 at a time.
  const Shown now = shown_now();
  const int seconds = static_cast<int>(std::floor(now.time_of_day));
  const double ticked = std::floor(now.time_of_day * kTicksPerSecond) / kTicksPerSecond;
  // The tick that began in the previous second still shows this second's field.
  const int hundredths = std::clamp(static_cast<int>(ticked * 100.0), seconds * 100, seconds * 100 + 99);
  // The instant this reading shows: the clock less the part of its tick (and hundredth) that is cut.
  last_shown_ = now.system - (now.time_of_day - hundredths / 100.0);
  return {static_cast<int16_t>(hundredths / 360000), static_cast<int16_t>(hundredths / 6000 % 60),
          static_cast<int16_t>(hundredths / 100 % 60), static_cast<int16_t>(hundredths % 100)};
}

uint32_t SimUniversalClock::read_tick_count() {
  return static_cast<uint32_t>(shown_now().time_of_day * kTicksPerSecond);
}

std::optional<double> SimUniversalClock::seconds_until_dos_time(double time_of_day) {
  const SimState& s = pc().state();
  if (s.time_flow != SimTimeFlow::kReal || !(s.speed > 0)) return std::nullopt;
  const Shown now = shown_now();
  // The reading shows the hundredths of its tick cut, so it reaches time_of_day with the first
  // tick at or after the hundredth that holds it; a whole second already when that second begins,
  // where the tick from the second before shows the new second's field.
  const double hundredths = std::ceil(time_of_day * 100.0 - 1e-6);
  const double tick = std::ceil(hundredths / 100.0 * kTicksPerSecond - 1e-9);
  double at = std::min(tick / kTicksPerSecond, kDay);
  if (std::fmod(hundredths, 100.0) == 0.0) at = std::min(at, hundredths / 100.0);
  // Seconds of the system clock, run at its rate, in host seconds at the PC's speed.
  return std::max(0.0, at - now.time_of_day) / (1.0 + s.dos.drift_ppm * 1e-6) / s.speed;
}

ClockResult<> SimUniversalClock::step_system_clock(double seconds) {
  // The clock moves by the step from wherever it stands, so the part of its tick and the time
  // since it was read are kept, as the kernel steps it.
  ClockResult<> done = apply_set(
      [seconds](SimState& s, double now) { sim_set_clock(s.dos, sim_clock_reading(s.dos, now) + seconds, now); });
  last_shown_.reset();
  return done;
}

ClockResult<> SimUniversalClock::set_dos_date(int16_t year, int16_t month, int16_t day) {
  if (!dos_accepts_date(year, month, day)) return value_refused();
  const Shown now = shown_now();
  const int64_t local = whole(sim_local_seconds(year, month, day, 0, 0, 0, 0) + std::floor(now.time_of_day));
  // DOS changes the date alone: the time of day and its fraction run on.
  return step_system_clock(static_cast<double>(instant_shown_as(local, now.offset) - whole(now.system)));
}

ClockResult<> SimUniversalClock::set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) {
  if (!dos_accepts_time(hour, minute, second, hundredths)) return value_refused();
  const Shown now = shown_now();
  const int64_t local = whole(midnight_of(now.shown)) + (hour * 60 + minute) * 60 + second;
  const double moment = static_cast<double>(instant_shown_as(local, now.offset)) + hundredths / 100.0;
  // The time alone is set only to copy the RTC into the DOS clock: the clock is put at the
  // instant the fields name, and reads them from then on.
  ClockResult<> done = apply_set([moment](SimState& s, double t) { sim_set_clock(s.dos, moment, t); });
  last_shown_.reset();
  return done;
}

ClockResult<> SimUniversalClock::set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second,
                                                               double fraction) {
  const SimState& state = pc().state();
  if (!state.rtc_present || state.rtc.stopped || !(fraction >= 0.0 && fraction < 1.0)) {
    return ClockDevice::set_dos_time_after_rtc_second(hour, minute, second, fraction);
  }
  if (!dos_accepts_time(hour, minute, second, 0)) return value_refused();
  const Shown now = shown_now();
  const int64_t local = whole(midnight_of(now.shown)) + (hour * 60 + minute) * 60 + second;
  const double at_edge = static_cast<double>(instant_shown_as(local, now.offset)) + fraction;
  // The clock reads the RTC's second plus the fraction at the instant that second began, and has
  // run on since at its own rate.
  ClockResult<> done = apply_set([at_edge](SimState& s, double t) {
    const double rtc = sim_clock_reading(s.rtc, t);
    const double since_edge = (rtc - std::floor(rtc)) / (1.0 + s.rtc.drift_ppm * 1e-6);
    sim_set_clock(s.dos, at_edge + since_edge * (1.0 + s.dos.drift_ppm * 1e-6), t);
  });
  last_shown_.reset();
  return done;
}

ClockResult<> SimUniversalClock::set_dos_date_time(const ClockFields& t) {
  if (!dos_accepts_date(t.year, t.month, t.day) || !dos_accepts_time(t.hour, t.minute, t.second, t.hundredths)) {
    return value_refused();
  }
  // The fields are taken at the offset of the present reading: the new time was computed from it.
  const Shown now = shown_now();
  const int64_t local = whole(sim_local_seconds(t.year, t.month, t.day, t.hour, t.minute, t.second, 0));
  const double target = static_cast<double>(instant_shown_as(local, now.offset)) + t.hundredths / 100.0;
  // A correction is the reading it was computed from plus the amount: the clock moves by what the
  // fields moved from that reading. Without one (nothing read since the last set), the reading now.
  if (!last_shown_) read_dos_time();
  return step_system_clock(target - *last_shown_);
}

ClockResult<RtcTimeRegisters> SimUniversalClock::read_rtc_time() {
  const SimState& s = pc().state();
  if (!s.rtc_present) return RtcTimeRegisters{};
  const int64_t rtc = whole(sim_clock_reading(s.rtc, pc().true_time()));
  return sim_rtc_time_registers(static_cast<double>(rtc + offset_shown_at(rtc)), s.rtc_option);
}

ClockResult<RtcDateRegisters> SimUniversalClock::read_rtc_date() {
  const SimState& s = pc().state();
  if (!s.rtc_present) return RtcDateRegisters{};
  const int64_t rtc = whole(sim_clock_reading(s.rtc, pc().true_time()));
  return sim_rtc_date_registers(static_cast<double>(rtc + offset_shown_at(rtc)));
}

ClockResult<> SimUniversalClock::set_rtc_time(const RtcTimeRegisters& r) {
  if (!pc().state().rtc_present) return {};
  const int hour = bcd_decode(r.hour), minute = bcd_decode(r.minute), second = bcd_decode(r.second);
  // The CMOS clock cannot hold a time of day out of range; such a write is dropped.
  if (!dos_accepts_time(hour, minute, second, 0)) return {};
  const uint8_t option = r.option;
  return apply_set([=, this](SimState& s, double now) {
    // The count changes, the second's phase runs on (see SimClock::set_rtc_time).
    const double reading = sim_clock_reading(s.rtc, now);
    const int64_t rtc = whole(reading);
    const int32_t offset = offset_shown_at(rtc);
    const int64_t local = whole(midnight_of(static_cast<double>(rtc + offset))) + (hour * 60 + minute) * 60 + second;
    sim_set_clock(s.rtc, static_cast<double>(instant_shown_as(local, offset)) + (reading - std::floor(reading)), now);
    s.rtc_option = option;
  });
}

ClockResult<> SimUniversalClock::set_rtc_date(const RtcDateRegisters& r) {
  if (!pc().state().rtc_present) return {};
  const int year = bcd_decode(r.century) * 100 + bcd_decode(r.year);
  const int month = bcd_decode(r.month), day = bcd_decode(r.day);
  if (!is_calendar_date(year, month, day)) return {};
  // The date registers change alone: the time of day, fraction included, runs on.
  return apply_set([=, this](SimState& s, double now) {
    const int64_t rtc = whole(sim_clock_reading(s.rtc, now));
    const int32_t offset = offset_shown_at(rtc);
    const double shown = static_cast<double>(rtc + offset);
    const int64_t local = whole(sim_local_seconds(year, month, day, 0, 0, 0, 0) + (shown - midnight_of(shown)));
    s.rtc.base_reading += static_cast<double>(instant_shown_as(local, offset) - rtc);
  });
}

}  // namespace tks

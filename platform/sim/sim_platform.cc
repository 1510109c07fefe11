#include "platform/sim/sim_platform.h"

#include <cmath>
#include <stdexcept>

#include "platform/sim/sim_universal_clock.h"

namespace tks {
namespace {

constexpr double kDay = 86400.0;

// Local seconds since 1970 at midnight of the day a reading falls on.
double midnight_of(double reading) { return std::floor(reading / kDay) * kDay; }

double seconds_of(int hour, int minute, int second) { return static_cast<double>(hour * 3600 + minute * 60 + second); }

}  // namespace

SimClock::SimClock(std::string path, SimPc::HostSeconds host_seconds) : pc_(std::move(path), std::move(host_seconds)) {}

SimClock::SimClock(const SimState& state, SimPc::HostSeconds host_seconds) : pc_(state, std::move(host_seconds)) {}

DosDate dos_date_of(const ClockFields& f) {
  DosDate d;
  d.year = f.year;
  d.month = f.month;
  d.day = f.day;
  // weekday_index counts from Monday, DOS from Sunday.
  d.weekday = static_cast<int16_t>((weekday_index(day_number_of(f.year, f.month, f.day)) + 1) % 7);
  return d;
}

DosDate SimClock::read_dos_date() { return dos_date_of(sim_dos_fields(pc_.state(), pc_.true_time())); }

DosTime SimClock::read_dos_time() {
  const ClockFields f = sim_dos_fields(pc_.state(), pc_.true_time());
  return {f.hour, f.minute, f.second, f.hundredths};
}

ClockResult<> SimClock::apply_set(const std::function<void(SimState&, double)>& change) {
  try {
    pc_.update(change);
  } catch (const std::runtime_error& e) {
    return clock_failure(std::string("the simulated PC cannot be set: ") + e.what());
  }
  return {};
}

ClockResult<> SimClock::set_dos_date(int16_t year, int16_t month, int16_t day) {
  if (!dos_accepts_date(year, month, day)) return value_refused();
  const double new_midnight = sim_local_seconds(year, month, day, 0, 0, 0, 0);
  // DOS changes the date only: the ticks since midnight, and so their phase, run on.
  return apply_set([new_midnight](SimState& s, double now) {
    s.dos.base_reading += new_midnight - midnight_of(sim_dos_shown(s, now));
  });
}

ClockResult<> SimClock::set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) {
  if (!dos_accepts_time(hour, minute, second, hundredths)) return value_refused();
  return apply_set([=](SimState& s, double now) {
    const double midnight = midnight_of(sim_dos_shown(s, now));
    sim_set_dos(s, midnight + seconds_of(hour, minute, second) + hundredths / 100.0, now);
  });
}

ClockResult<RtcTimeRegisters> SimClock::read_rtc_time() {
  const SimState& s = pc_.state();
  if (!s.rtc_present) return RtcTimeRegisters{};
  return sim_rtc_time_registers(sim_clock_reading(s.rtc, pc_.true_time()), s.rtc_option);
}

ClockResult<RtcDateRegisters> SimClock::read_rtc_date() {
  const SimState& s = pc_.state();
  if (!s.rtc_present) return RtcDateRegisters{};
  return sim_rtc_date_registers(sim_clock_reading(s.rtc, pc_.true_time()));
}

ClockResult<> SimClock::set_rtc_time(const RtcTimeRegisters& r) {
  if (!pc_.state().rtc_present) return {};
  const int hour = bcd_decode(r.hour), minute = bcd_decode(r.minute), second = bcd_decode(r.second);
  // The CMOS clock cannot hold a time of day out of range; such a write is dropped.
  if (!dos_accepts_time(hour, minute, second, 0)) return {};
  const uint8_t option = r.option;
  return apply_set([=](SimState& s, double now) {
    // The clock chip keeps counting the second it is in when its time registers are written:
    // only the count changes, the second's phase runs on. (The programs write the RTC just after
    // one of its seconds began, so they lose nothing of the time since.)
    const double reading = sim_clock_reading(s.rtc, now);
    const double fraction = reading - std::floor(reading);
    const double midnight = midnight_of(std::floor(reading));
    sim_set_clock(s.rtc, midnight + seconds_of(hour, minute, second) + fraction, now);
    s.rtc_option = option;
  });
}

ClockResult<> SimClock::set_rtc_date(const RtcDateRegisters& r) {
  if (!pc_.state().rtc_present) return {};
  const int year = bcd_decode(r.century) * 100 + bcd_decode(r.year);
  const int month = bcd_decode(r.month), day = bcd_decode(r.day);
  if (!is_calendar_date(year, month, day)) return {};
  const double new_midnight = sim_local_seconds(year, month, day, 0, 0, 0, 0);
  // The date registers change alone: the time of day, fraction included, runs on.
  return apply_set([new_midnight](SimState& s, double now) {
    s.rtc.base_reading += new_midnight - midnight_of(std::floor(sim_clock_reading(s.rtc, now)));
  });
}

ClockResult<> SimClock::wait_rtc_update(double max_seconds) {
  const SimState& s = pc_.state();
  double wait = max_seconds;
  bool ticks = false;
  if (s.rtc_present && !s.rtc.stopped) {
    const double reading = sim_clock_reading(s.rtc, pc_.true_time());
    // A microsecond past the edge, so that the registers already show the new second.
    const double to_edge = (std::floor(reading) + 1.0 - reading) / (1.0 + s.rtc.drift_ppm * 1e-6) + 1e-6;
    if (to_edge <= max_seconds) {
      wait = to_edge;
      ticks = true;
    }
  }
  pause(wait);
  if (!ticks) return rtc_stopped();
  return {};
}

uint32_t SimClock::read_tick_count() { return sim_tick_count(pc_.state(), pc_.true_time()); }

std::optional<double> SimClock::timer_phase() { return sim_timer_phase(pc_.state(), pc_.true_time()); }

std::optional<double> SimClock::seconds_until_dos_time(double time_of_day) {
  return sim_host_seconds_until_dos_time(pc_.state(), pc_.host_now(), time_of_day);
}

void SimClock::pause(double seconds) {
  if (!(seconds > 0)) return;
  if (pc_.state().time_flow == SimTimeFlow::kReal) {
    sleep_seconds(seconds / pc_.state().speed);
    return;
  }
  // The wait completes at once, its time added.
  pc_.update([seconds](SimState& s, double) { s.true_utc += seconds; });
}

SimSpeaker::SimSpeaker(std::string path) : pc_(std::move(path)) {}

void SimSpeaker::tone(int hertz, int milliseconds) {
  pc_.add_tone(hertz, milliseconds);
  const SimState& s = pc_.state();
  if (s.time_flow == SimTimeFlow::kReal && milliseconds > 0) {
    sleep_seconds(milliseconds / 1000.0 / s.speed);
  }
}

std::unique_ptr<SimClock> open_sim_clock(const std::string& path) {
  auto clock = std::make_unique<SimClock>(path);
  if (clock->pc().state().universal_system_clock) return std::make_unique<SimUniversalClock>(path);
  return clock;
}

std::unique_ptr<Platform> make_sim_platform() {
  const std::string path = sim_state_path();
  auto platform = std::make_unique<Platform>();
  try {
    platform->clock = open_sim_clock(path);
  } catch (const std::exception& e) {
    throw PlatformError(e.what());
  }
  platform->speaker = std::make_unique<SimSpeaker>(path);
  platform->command_processor = std::make_unique<ShellCommandProcessor>();
  return platform;
}

}  // namespace tks

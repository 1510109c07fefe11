#include "platform/sim/sim_state.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace tks {
namespace {

constexpr double kSecondsPerDayD = 86400.0;
// The ticks of a whole day. The day's last tick is cut short by the next midnight, where the count
// starts again from 0.
constexpr double kTicksPerDay = kSecondsPerDayD * kTicksPerSecond;
// A reading this part of a tick short of a tick's start already counts as that tick: the double
// nearest to a value set in hundredths may lie a few millionths of a tick below it (for dates up
// to 2100), and a value that falls on a tick must read as that tick.
constexpr double kTickMargin = 2e-5;

// The DOS timer at one moment: the midnight of the day its reading falls on, and the ticks since
// then, with the part of a tick already run.
struct DosTimer {
  double midnight = 0;
  double ticks = 0;
  double count() const { return std::floor(ticks + kTickMargin); }
  // How far the timer is into its present tick, 0 to 1.
  double phase() const { return std::max(0.0, ticks - count()); }
};

// Worked out as the time since the last set added to the distance of that set from midnight, never
// through the reading itself: a reading of some 1e9 seconds holds only about a ten-millionth of a
// second, too coarse for the moment a tick begins.
DosTimer dos_timer_at(const SimClockState& dos, double t) {
  const double run = dos.stopped ? 0.0 : (t - dos.base_true) * (1.0 + dos.drift_ppm * 1e-6);
  DosTimer timer;
  timer.midnight = std::floor((dos.base_reading + run) / kSecondsPerDayD) * kSecondsPerDayD;
  double since_midnight = (dos.base_reading - timer.midnight) + run;
  // The coarse sum may have put the reading on the wrong side of a midnight.
  if (since_midnight < 0) {
    timer.midnight -= kSecondsPerDayD;
    since_midnight += kSecondsPerDayD;
  } else if (since_midnight >= kSecondsPerDayD) {
    timer.midnight += kSecondsPerDayD;
    since_midnight -= kSecondsPerDayD;
  }
  timer.ticks = since_midnight * kTicksPerSecond;
  return timer;
}

// The double-valued keys of the state file, in the order they are written.
struct DoubleKey {
  const char* name;
  double SimState::*member;
};

struct ClockKey {
  const char* name;
  SimClockState SimState::*clock;
  double SimClockState::*member;
};

constexpr DoubleKey kDoubleKeys[] = {
    {"speed", &SimState::speed},
    {"zone", &SimState::zone_hours},
    {"true_utc", &SimState::true_utc},
    {"anchor_host", &SimState::anchor_host},
};

constexpr ClockKey kClockKeys[] = {
    {"dos_base_reading", &SimState::dos, &SimClockState::base_reading},
    {"dos_base_true", &SimState::dos, &SimClockState::base_true},
    {"dos_drift_ppm", &SimState::dos, &SimClockState::drift_ppm},
    {"rtc_base_reading", &SimState::rtc, &SimClockState::base_reading},
    {"rtc_base_true", &SimState::rtc, &SimClockState::base_true},
    {"rtc_drift_ppm", &SimState::rtc, &SimClockState::drift_ppm},
    {"battery_base_reading", &SimState::battery, &SimClockState::base_reading},
    {"battery_base_true", &SimState::battery, &SimClockState::base_true},
    {"battery_drift_ppm", &SimState::battery, &SimClockState::drift_ppm},
};

std::string exact_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

bool parse_double(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_flag(const std::string& text, bool& out) {
  if (text == "1" || text == "yes") {
    out = true;
  } else if (text == "0" || text == "no") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// Assigns one key; false when the key is unknown or its value malformed.
bool assign(SimState& s, const std::string& key, const std::string& value, bool& known) {
  known = true;
  for (const auto& k : kDoubleKeys) {
    if (key == k.name) return parse_double(value, s.*k.member);
  }
  for (const auto& k : kClockKeys) {
    if (key == k.name) return parse_double(value, (s.*k.clock).*k.member);
  }
  if (key == "time") {
    if (value == "frozen") {
      s.time_flow = SimTimeFlow::kFrozen;
    } else if (value == "real") {
      s.time_flow = SimTimeFlow::kReal;
    } else {
      return false;
    }
    return true;
  }
  if (key == "rtc") {
    if (value == "present") {
      s.rtc_present = true;
    } else if (value == "none") {
      s.rtc_present = false;
    } else {
      return false;
    }
    return true;
  }
  if (key == "system_clock") {
    if (value == "utc") {
      s.universal_system_clock = true;
    } else if (value == "dos") {
      s.universal_system_clock = false;
    } else {
      return false;
    }
    return true;
  }
  if (key == "tz") {
    s.zone_name = value;
    return !value.empty();
  }
  if (key == "rtc_stopped") return parse_flag(value, s.rtc.stopped);
  if (key == "rtc_option") {
    double v = 0;
    if (!parse_double(value, v) || v < 0 || v > 255 || v != std::floor(v)) return false;
    s.rtc_option = static_cast<uint8_t>(v);
    return true;
  }
  known = false;
  return false;
}

constexpr int kKeyCount = static_cast<int>(std::size(kDoubleKeys) + std::size(kClockKeys)) + 4;
// Keys that only a PC with a Universal-time system clock has; files of earlier versions have
// neither, and their PCs keep local time.
constexpr const char* kUniversalClockKeys[] = {"system_clock", "tz"};

}  // namespace

std::string format_sim_state(const SimState& s) {
  std::string out =
      "# tkssim: the simulated PC. True time is UTC, clock readings local standard time (the DOS\n"
      "# clock and the RTC UTC with system_clock=utc), all in seconds since 1970-01-01 00:00.\n";
  out += std::string("time=") + (s.time_flow == SimTimeFlow::kReal ? "real" : "frozen") + "\n";
  for (const auto& k : kDoubleKeys) out += std::string(k.name) + "=" + exact_text(s.*k.member) + "\n";
  out += std::string("rtc=") + (s.rtc_present ? "present" : "none") + "\n";
  out += std::string("rtc_stopped=") + (s.rtc.stopped ? "1" : "0") + "\n";
  out += "rtc_option=" + std::to_string(s.rtc_option) + "\n";
  for (const auto& k : kClockKeys) {
    out += std::string(k.name) + "=" + exact_text((s.*k.clock).*k.member) + "\n";
  }
  if (s.universal_system_clock) out += "system_clock=utc\ntz=" + s.zone_name + "\n";
  return out;
}

SimState parse_sim_state(std::string_view text) {
  SimState s;
  std::set<std::string> seen;
  int line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(line_number) + " (\"" + line + "\")";
    if (eq == std::string::npos) throw std::runtime_error(where + " is not key=value");
    const std::string key = line.substr(0, eq);
    // Files of earlier versions, whose DOS clock counted its ticks from its last set, name that
    // set's reading; the one counter needs nothing but the clock's own reading.
    if (key == "dos_phase") continue;
    bool known = false;
    if (!assign(s, key, line.substr(eq + 1), known)) {
      throw std::runtime_error(where + (known ? " has a bad value" : " has an unknown key"));
    }
    if (!seen.insert(key).second) throw std::runtime_error(where + " repeats its key");
  }
  int optional_seen = 0;
  for (const char* key : kUniversalClockKeys) optional_seen += static_cast<int>(seen.count(key));
  if (static_cast<int>(seen.size()) - optional_seen != kKeyCount) {
    throw std::runtime_error("expected " + std::to_string(kKeyCount) + " settings, found " +
                             std::to_string(seen.size() - static_cast<size_t>(optional_seen)));
  }
  if (s.universal_system_clock == s.zone_name.empty()) {
    throw std::runtime_error("a Universal-time system clock needs its zone (tz), and only it has one");
  }
  return s;
}

double sim_true_time(const SimState& s, double host_now) {
  if (s.time_flow == SimTimeFlow::kFrozen) return s.true_utc;
  return s.true_utc + (host_now - s.anchor_host) * s.speed;
}

double sim_clock_reading(const SimClockState& c, double t) {
  if (c.stopped) return c.base_reading;
  return c.base_reading + (t - c.base_true) * (1.0 + c.drift_ppm * 1e-6);
}

void sim_set_clock(SimClockState& c, double value, double t) {
  c.base_reading = value;
  c.base_true = t;
}

double sim_dos_shown(const SimState& s, double t) {
  const DosTimer timer = dos_timer_at(s.dos, t);
  return timer.midnight + timer.count() / kTicksPerSecond;
}

void sim_set_dos(SimState& s, double value, double t) {
  const double phase = dos_timer_at(s.dos, t).phase();
  const double midnight = std::floor(value / kSecondsPerDayD) * kSecondsPerDayD;
  // The count becomes that of the last tick that shows a time not later than the one set, to the
  // hundredth, so that a time read from the clock and set again leaves the count as it was. (The
  // tick that shows 14:05:02.99 begins at 14:05:02.9907, after the time it shows.) The margin is
  // that of sim_fields_of; the next tick is the first that shows a later hundredth.
  const double hundredths = std::floor((value - midnight) * 100.0 + 1e-3);
  const double count = std::ceil((hundredths + 1.0) / 100.0 * kTicksPerSecond - 1e-7) - 1.0;
  // Set into the day's last tick, which the midnight cuts short, the timer starts that tick anew:
  // its phase would carry it past midnight.
  const double ticks = count + phase < kTicksPerDay ? count + phase : count;
  sim_set_clock(s.dos, midnight + ticks / kTicksPerSecond, t);
}

void sim_set_dos_nearest(SimState& s, double value, double t) {
  const double phase = dos_timer_at(s.dos, t).phase();
  const double midnight = std::floor(value / kSecondsPerDayD) * kSecondsPerDayD;
  // The count whose tick, at the phase the timer keeps, is nearest to the value.
  const double count = std::clamp(std::round((value - midnight) * kTicksPerSecond - phase), 0.0,
                                  std::floor(kTicksPerDay) - 1.0);
  sim_set_clock(s.dos, midnight + (count + phase) / kTicksPerSecond, t);
}

uint32_t sim_tick_count(const SimState& s, double t) { return static_cast<uint32_t>(dos_timer_at(s.dos, t).count()); }

double sim_timer_phase(const SimState& s, double t) { return dos_timer_at(s.dos, t).phase(); }

std::optional<double> sim_host_seconds_until_dos_time(const SimState& s, double host_now, double time_of_day) {
  if (s.time_flow != SimTimeFlow::kReal || s.dos.stopped || !(s.speed > 0)) return std::nullopt;
  const DosTimer timer = dos_timer_at(s.dos, sim_true_time(s, host_now));
  // The first count that shows the hundredth which holds time_of_day.
  const double hundredths = std::ceil(time_of_day * 100.0 - 1e-6);
  const double count = std::ceil((hundredths - 1e-6) / 100.0 * kTicksPerSecond);
  if (timer.count() >= count) return 0.0;
  // That tick's start, or the next midnight, where the count starts again; as seconds of the
  // clock's run since its last set.
  const double since_midnight = count < kTicksPerDay ? (count - kTickMargin) / kTicksPerSecond : kSecondsPerDayD;
  const double run = (timer.midnight - s.dos.base_reading) + since_midnight;
  const double true_at = s.dos.base_true + run / (1.0 + s.dos.drift_ppm * 1e-6);
  const double host_at = s.anchor_host + (true_at - s.true_utc) / s.speed;
  return std::max(0.0, host_at - host_now);
}

double sim_local_seconds(int year, int month, int day, int hour, int minute, int second, int hundredths) {
  const int64_t days = day_number_of(year, month, day) - kDayNumberUnixEpoch;
  const int64_t whole = days * 86400 + hour * 3600 + minute * 60 + second;
  return static_cast<double>(whole) + hundredths / 100.0;
}

double sim_local_seconds(const ClockFields& f) {
  return sim_local_seconds(f.year, f.month, f.day, f.hour, f.minute, f.second, f.hundredths);
}

namespace {

ClockFields fields_from_hundredths(double days, int64_t t) {
  if (t >= 8640000) {
    t -= 8640000;
    days += 1;
  }
  if (t < 0) t = 0;
  ClockFields f;
  const CivilDate d = date_of_day_number(static_cast<DayNumber>(days) + kDayNumberUnixEpoch);
  f.year = d.year;
  f.month = d.month;
  f.day = d.day;
  f.hour = static_cast<int16_t>(t / 360000);
  f.minute = static_cast<int16_t>(t / 6000 % 60);
  f.second = static_cast<int16_t>(t / 100 % 60);
  f.hundredths = static_cast<int16_t>(t % 100);
  return f;
}

// The hundredths since midnight that DOS shows for a tick count, cut. count * 100 / 18.2065 is a
// whole number or at least five millionths away from one, so the small margin only absorbs the
// rounding of the division.
int64_t hundredths_of_count(double count) {
  return static_cast<int64_t>(std::floor(count * 100.0 / kTicksPerSecond + 1e-6));
}

}  // namespace

ClockFields sim_dos_fields(const SimState& s, double t) {
  const DosTimer timer = dos_timer_at(s.dos, t);
  return fields_from_hundredths(std::floor(timer.midnight / kSecondsPerDayD), hundredths_of_count(timer.count()));
}

ClockFields sim_fields_of(double reading) {
  const double days = std::floor(reading / kSecondsPerDayD);
  const double second_of_day = reading - days * kSecondsPerDayD;
  // The margin covers the rounding of a set value (at most a few ten-thousandths of a
  // hundredth for dates up to 2100).
  return fields_from_hundredths(days, static_cast<int64_t>(std::floor(second_of_day * 100.0 + 1e-3)));
}

ClockFields sim_whole_second_fields_of(double reading) {
  const double whole = std::floor(reading);
  const double days = std::floor(whole / kSecondsPerDayD);
  return fields_from_hundredths(days, static_cast<int64_t>(whole - days * kSecondsPerDayD) * 100);
}

RtcTimeRegisters sim_rtc_time_registers(double reading, uint8_t option) {
  const ClockFields f = sim_whole_second_fields_of(reading);
  RtcTimeRegisters r;
  r.hour = bcd_encode(f.hour);
  r.minute = bcd_encode(f.minute);
  r.second = bcd_encode(f.second);
  r.option = option;
  return r;
}

RtcDateRegisters sim_rtc_date_registers(double reading) {
  const ClockFields f = sim_whole_second_fields_of(reading);
  // The CMOS holds two BCD digits each for century and year; years outside 0..9999 wrap.
  const int year = ((f.year % 10000) + 10000) % 10000;
  RtcDateRegisters r;
  r.century = bcd_encode(year / 100);
  r.year = bcd_encode(year % 100);
  r.month = bcd_encode(f.month);
  r.day = bcd_encode(f.day);
  return r;
}

std::string sim_time_text(double reading) { return sim_time_text(sim_fields_of(reading)); }

std::string sim_time_text(const ClockFields& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second, f.hundredths);
  return buf;
}

}  // namespace tks

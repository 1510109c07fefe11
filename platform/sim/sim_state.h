// The simulated PC as plain values, and the arithmetic of its clocks.
//
// True time is UTC, in seconds since 1970-01-01 00:00 UTC. Every clock of the PC (the DOS clock,
// the RTC and the add-on battery clock) keeps local standard time, read as seconds since
// 1970-01-01 00:00 local, and runs at its own rate:
//
//   reading = base_reading + (true - base_true) * (1 + drift_ppm * 1e-6)
//
// A PC may instead keep a system clock that counts Universal time, as Linux keeps it, under the
// rules of a time zone of the system's zone database (sim_zone.h): then the DOS clock's reading is
// that system clock's, in UTC seconds since 1970, and so is the RTC's (as hwclock keeps it in
// UTC); the DOS clock shows the system clock in the zone's local time (sim_universal_clock.h).
// The battery clock keeps local standard time on either PC.
//
// Setting a clock re-bases it at the present true time. The RTC shows whole seconds. The DOS
// clock is the PC's timer: its reading, counted in ticks since the midnight of its day, is the
// tick count, and the DOS time is that count shown in hundredths, so the two always agree. Its
// continuous reading is where the timer stands within its tick as well (the timer's phase). A set
// of the DOS clock gives the count the ticks of the new time and keeps the phase, as DOS does on a
// PC: the next tick comes when it would have come anyway. Nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/calendar.h"
#include "platform/bcd.h"
#include "platform/clock_device.h"

namespace tks {

enum class SimTimeFlow { kFrozen, kReal };

struct SimClockState {
  double base_reading = 0;  // local seconds since 1970 at base_true
  double base_true = 0;     // true UTC seconds at the last set
  double drift_ppm = 0;     // positive: the clock gains
  bool stopped = false;     // a stopped clock never moves on (only the RTC can be stopped)

  bool operator==(const SimClockState&) const = default;
};

struct SimState {
  SimTimeFlow time_flow = SimTimeFlow::kFrozen;
  double speed = 1;       // real flow only: true seconds per host second
  double zone_hours = 0;  // local standard time = UTC + zone_hours
  // Frozen flow: the true time itself. Real flow: the true time at the host moment anchor_host.
  double true_utc = 0;
  double anchor_host = 0;
  SimClockState dos;  // the timer: its reading in ticks since midnight is the tick count
  SimClockState rtc;
  bool rtc_present = true;
  uint8_t rtc_option = 0;  // daylight-saving option byte, kept raw
  SimClockState battery;
  // A system clock that counts Universal time, with the zone it is shown in ("America/New_York");
  // otherwise the DOS clock keeps local standard time itself and zone_name is empty.
  bool universal_system_clock = false;
  std::string zone_name;

  bool operator==(const SimState&) const = default;
};

// The state file's text: "key=value" lines, doubles written so that they read back exactly.
std::string format_sim_state(const SimState& state);
// Throws std::runtime_error naming the line at fault.
SimState parse_sim_state(std::string_view text);

// True UTC seconds at the host moment host_now (seconds since 1970 of the host's clock).
double sim_true_time(const SimState& state, double host_now);

// A clock's continuous reading at true time t.
double sim_clock_reading(const SimClockState& clock, double t);
// Sets a clock to the reading value at true time t.
void sim_set_clock(SimClockState& clock, double value, double t);

// What the DOS clock shows at true time t: the midnight of its day plus its tick count in
// seconds.
double sim_dos_shown(const SimState& state, double t);
// The date and time fields DOS shows at true time t: the tick count in hundredths, cut.
ClockFields sim_dos_fields(const SimState& state, double t);
// Sets the DOS clock at true time t as DOS sets it: the tick count becomes that of the tick that
// shows value (so the clock then reads value cut to its tick) and the timer keeps its phase.
void sim_set_dos(SimState& state, double value, double t);
// Sets the DOS clock at true time t as near to value as a set that keeps the timer's phase can
// (within half a tick), as a battery clock's program that copies its clock's time to the tick does.
void sim_set_dos_nearest(SimState& state, double value, double t);
// Timer ticks since midnight of the DOS clock at true time t.
uint32_t sim_tick_count(const SimState& state, double t);
// How far the timer is into its present tick at true time t, 0 to 1.
double sim_timer_phase(const SimState& state, double t);
// Host seconds from host_now until the tick at which the DOS clock's time of day first reads at
// least time_of_day (seconds since the midnight of the date it shows; 86400 for the next
// midnight), 0 when it already does; nullopt when time is frozen or the DOS clock stopped.
std::optional<double> sim_host_seconds_until_dos_time(const SimState& state, double host_now, double time_of_day);

// Local seconds since 1970 of a date and time (hundredths exact to the nearest double).
double sim_local_seconds(int year, int month, int day, int hour, int minute, int second, int hundredths);
double sim_local_seconds(const ClockFields& f);
// Date and time fields of a local reading, the hundredths truncated (a reading within 10
// microseconds below a hundredth counts as that hundredth, so a value set reads back as set).
ClockFields sim_fields_of(double reading);
// Whole seconds of a local reading as date and time fields (what an RTC shows).
ClockFields sim_whole_second_fields_of(double reading);

RtcTimeRegisters sim_rtc_time_registers(double reading, uint8_t option);
RtcDateRegisters sim_rtc_date_registers(double reading);

// "YYYY-MM-DD HH:MM:SS.ff" of a local reading (hundredths truncated), or of date and time fields.
std::string sim_time_text(double reading);
std::string sim_time_text(const ClockFields& fields);

}  // namespace tks

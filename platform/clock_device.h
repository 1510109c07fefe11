// The PC's clocks as the programs see them: the DOS clock (date and time fields, kept from the
// timer tick), the battery-backed real-time clock (packed BCD registers, whole seconds) and the
// timer tick count. One implementation drives the real Linux machine (host/), one the simulated
// PC (sim/); everything above reaches the clocks only through this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/calendar.h"
#include "platform/clock_result.h"

namespace tks {

struct DosDate {
  int16_t year = 0, month = 0, day = 0;
  int16_t weekday = 0;  // 0 = Sunday; read but not used by the programs
};

struct DosTime {
  int16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// RTC registers in packed BCD: tens digit in the high nibble, units in the low nibble.
struct RtcTimeRegisters {
  uint8_t hour = 0, minute = 0, second = 0;
  uint8_t option = 0;  // daylight-saving option byte, passed through raw
};

struct RtcDateRegisters {
  uint8_t century = 0, year = 0, month = 0, day = 0;
};

constexpr double kTicksPerSecond = 18.2065;

// The local time a zone's rules give at one instant.
struct CivilZone {
  double standard_hours = 0.0;  // hours from Universal to local standard time
  bool daylight = false;        // daylight saving time is in force
  std::string abbreviation;     // what the zone calls its time now ("EDT"); may be empty
};

// A system clock that counts Universal time, as the Linux kernel's does, under a DOS clock that
// shows it as local time. On such a machine the time mode a program keeps is a way of showing
// the one clock: changing the mode moves no clock, only what the DOS clock (and the RTC) read,
// and a set of the DOS clock moves the system clock by exactly what the shown time moved.
class UniversalSystemClock {
 public:
  virtual ~UniversalSystemClock() = default;

  // The zone's rules for the present instant.
  virtual CivilZone zone_now() = 0;
  // From now on the DOS clock and the RTC show Universal time plus these seconds.
  virtual void show_universal_plus(int64_t seconds) = 0;
  // The system clock's Universal time now, as a ClockValue of the Universal date.
  virtual ClockValue read_universal_time() = 0;
};

// The checks DOS makes before it takes a new date or time: a calendar date of 1980 to 2099; a
// time of day with every field in range.
bool dos_accepts_date(int year, int month, int day);
bool dos_accepts_time(int hour, int minute, int second, int hundredths);

class ClockDevice {
 public:
  virtual ~ClockDevice() = default;

  virtual DosDate read_dos_date() = 0;
  virtual DosTime read_dos_time() = 0;
  // DOS accepts only 1980-2099 and valid calendar dates, and only valid times of day (refused
  // otherwise as kValueRefused); a machine that cannot set its clock says why (kFailed).
  virtual ClockResult<> set_dos_date(int16_t year, int16_t month, int16_t day) = 0;
  virtual ClockResult<> set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) = 0;
  // Date and time at once, as a correction sets the clock (a reading plus an amount): refused
  // when either is. This plain version makes the two DOS calls, the date and then the time (a
  // refused date leaves the time alone), and moves the tick count by the whole ticks nearest to
  // what the fields move from the present reading, the timer keeping its phase. A clock that is
  // one count underneath (the host's system clock) sets both with one step instead, so that the
  // date and the time cannot disagree when midnight passes between two calls, and a refused time
  // leaves the date alone too.
  virtual ClockResult<> set_dos_date_time(const ClockFields& t);

  // Sets the DOS time to the RTC's second that has just begun (its fields given) plus about
  // `fraction` seconds (0 <= fraction < 1), as the copy of the RTC into the DOS clock does. This
  // plain version sets the tick nearest to it at the timer's phase (timer_phase), and does what
  // DOS allows: the hundredths are never set below 40, so a fraction under 0.40 s is set after a
  // pause of eight tick changes, with the time they took. A clock that knows the instant
  // the RTC's second began (the host's, from the RTC device) sets itself to that instant plus the
  // fraction exactly instead, however long after the second began the call comes. Refused as a
  // set of the time is.
  virtual ClockResult<> set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second, double fraction);

  // All-zero registers when there is no RTC (a year of 0 means "no RTC"). An RTC that is there
  // but cannot be used just now (another program holds it, a read failed) is refused with the
  // reason (kFailed): it is present all the same, its registers are no time, and a correction
  // that must set it is not made.
  virtual ClockResult<RtcTimeRegisters> read_rtc_time() = 0;
  virtual ClockResult<> set_rtc_time(const RtcTimeRegisters& r) = 0;
  virtual ClockResult<RtcDateRegisters> read_rtc_date() = 0;
  virtual ClockResult<> set_rtc_date(const RtcDateRegisters& r) = 0;

  // Returns just after the RTC has started a new second; kRtcStopped when it did not within
  // max_seconds (a stopped RTC, or none), kFailed when it could not be used. This plain version
  // polls the seconds register; a device that can wait for the second's edge itself (an update
  // interrupt, a simulated clock) does better, since every poll interval of lateness is lost
  // again when the RTC is then set.
  virtual ClockResult<> wait_rtc_update(double max_seconds);

  // Timer ticks since midnight of the DOS clock, about 18.2 a second.
  virtual uint32_t read_tick_count() = 0;

  // How far the timer is into its present tick, 0 to 1, as a PC tells it by latching the timer's
  // counter; nullopt when the clock cannot tell (a clock that counts no ticks of its own).
  virtual std::optional<double> timer_phase() { return std::nullopt; }

  // Seconds from now (as the waiting process counts them) until the timer tick at which the DOS
  // time of day first reads at least time_of_day, in seconds since the midnight of the date it
  // shows now (86400: the next midnight); 0 when it already does. nullopt when the clock does
  // not run by itself (a simulated PC in frozen time) or cannot tell: the caller then looks
  // again from time to time. This is how the live display sleeps until the reading it waits for.
  virtual std::optional<double> seconds_until_dos_time(double /*time_of_day*/) { return std::nullopt; }

  // Lets the given time pass: the host sleeps, the simulated PC in frozen time moves its time on.
  // Every loop that polls a clock goes through here so that no loop spins a core.
  virtual void pause(double seconds) = 0;

  // The Universal-time clock under the DOS clock, where there is one (the real machine); a PC
  // whose DOS clock is the local time itself (DOS, the simulated PC) has none.
  virtual UniversalSystemClock* universal_system_clock() { return nullptr; }
};

}  // namespace tks

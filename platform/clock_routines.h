// The routines built on the clock device: reading a clock value, waiting for timer ticks,
// reading the RTC in step with its seconds, copying the RTC into the DOS clock with a fraction of
// a second, and finding out whether there is an RTC at all.
#pragma once

#include <cstdint>

#include "common/calendar.h"
#include "platform/bcd.h"
#include "platform/clock_device.h"

namespace tks {

struct RtcTime {
  int16_t hour = 0, minute = 0, second = 0;
  uint8_t option = 0;
};

// How long the RTC may take to start a new second before it counts as stopped.
constexpr double kRtcSecondTimeout = 3.0;

// Seconds since midnight of the DOS clock as a 32-bit float, stepping with the timer tick.
float time_of_day_seconds(ClockDevice& clock);

// The DOS clock as a ClockValue. In the last two seconds before midnight it waits for the new
// day, so that the date and the time read belong to the same day.
ClockValue read_clock_value(ClockDevice& clock);

// Returns after n changes of the time of day (the first may come after a fraction of a tick).
void wait_timer_ticks(ClockDevice& clock, int n);

// The RTC time read just after an RTC second began; kRtcStopped when the RTC did not start a new
// second within kRtcSecondTimeout (a stopped clock), kFailed with the reason when it could not be
// used.
ClockResult<RtcTime> read_rtc_at_next_second(ClockDevice& clock);

// Year, month and day of the RTC (year = century * 100 + year of century), read at once.
ClockResult<CivilDate> read_rtc_civil_date(ClockDevice& clock);
// The RTC's time of day or date from plain numbers, in its BCD registers, at once.
ClockResult<> write_rtc_time(ClockDevice& clock, int hour, int minute, int second);
ClockResult<> write_rtc_date(ClockDevice& clock, int year, int month, int day);

// Sets the DOS clock to the RTC time plus about `fraction` seconds (0 <= fraction < 1; never less
// than 0.40 s, a smaller fraction is set 0.40 s higher after a pause of seven to eight ticks), writes
// the RTC time back with the daylight-saving option off, and the DOS date from the RTC date.
// Refused when the RTC has stopped (kRtcStopped) or could not be used (kFailed, with the reason);
// nothing is set then. What became of the sets themselves is not looked at, as a PC's copy of the
// RTC does not look.
ClockResult<> sync_dos_to_rtc(ClockDevice& clock, double fraction);

// An RTC is present when it reports a nonzero year, or when it is there but another program
// holds it.
bool detect_rtc(ClockDevice& clock);

}  // namespace tks

// What the simulated NIST Automated Computer Time Service sends: its greeting and one time-code
// line a second, in the published format
//   50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) *
// Modified Julian Day, date, UTC time, the U.S. daylight-saving code, the leap-second flag,
// DUT1 (UT1 - UTC in tenths of a second), the advance of the on-time marker in milliseconds,
// the time scale, the marker.
//
// The codes follow the date, as the service's own do:
// - daylight saving: 00 in standard time, 50 in daylight time; up to 48 days before a change the
//   count runs down, once a day at 0h UTC, to 51 on the day daylight time begins and to 01 on the
//   day it ends (99 to 51, 49 to 01), by the U.S. rule of the year;
// - leap second: 1 for the whole UTC month at whose end a second is added (23:59:60 follows
//   23:59:59 on its last day; the flag is 0 again from 23:59:60 on), 2 for a month whose last
//   minute loses its 59th second, else 0; from the table of the leap seconds so far;
// - DUT1: UT1 - UTC falls steadily between two leap seconds as the earth's rotation slows, from
//   +0.5 s just after one to -0.5 s just before the next, so that each leap second is a jump of a
//   whole second (a model of the measured values, which the service's tenths keep within
//   +-0.8 s).
// Each can be forced to a fixed value instead.
#pragma once

#include <optional>
#include <string>

namespace tks {

// Codes that replace the ones the date gives.
struct ForcedCodes {
  std::optional<int> dst;          // 0 to 99
  std::optional<int> leap;         // 0, 1 or 2
  std::optional<int> dut1_tenths;  // -8 to 8
};

// A second of UTC as the service names it: the UTC day (days since 1970) and the second of the
// day, 0 to 86399, or 86400 for an added leap second (23:59:60).
struct UtcSecond {
  long long day = 0;
  int second = 0;
  bool operator==(const UtcSecond&) const = default;
};

// The UTC second that begins at a count of seconds since 1970 (as a clock that knows no leap
// seconds counts them).
UtcSecond utc_second_at(long long seconds_since_1970);

// The second after `s`: a leap second is added or dropped at the end of a month whose flag says
// so.
UtcSecond next_utc_second(const UtcSecond& s, const ForcedCodes& forced = {});

// The greeting after the connection. It holds no "*" or "#": a caller takes either for a marker.
std::string acts_header();

// The line for the second `s`, without its marker and line end; advance_ms is the advance written
// into the line (0.0 to 999.9).
std::string acts_time_code(const UtcSecond& s, double advance_ms, const ForcedCodes& forced = {});

// The daylight-saving code of a UTC day.
int acts_dst_code(long long utc_day);
// The leap-second flag of a UTC second.
int acts_leap_flag(const UtcSecond& s);
// UT1 - UTC in tenths of a second at the start of a UTC day.
int acts_dut1_tenths(long long utc_day);

// True when a leap second was added at the end of the UTC day.
bool leap_second_after(long long utc_day);

}  // namespace tks

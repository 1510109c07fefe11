// What the simulated NIST Automated Computer Time Service sends: its greeting and one time-code
// line a second, in the published format
//   50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) *
// Modified Julian Day, date, UTC time, the U.S. daylight-saving code (00 standard time, 50
// daylight time, counting down in the days before a change), leap-second flag, UT1 - UTC in
// tenths, the advance of the on-time marker in milliseconds, the time scale, the marker.
#pragma once

#include <string>

namespace tks {

// The greeting after the connection. It holds no "*" or "#": a caller takes either for a marker.
std::string acts_header();

// The line for the UTC second `utc_second` (seconds since 1970), without its marker and line end;
// advance_ms is the advance written into the line.
std::string acts_time_code(long long utc_second, double advance_ms);

// The daylight-saving code for a UTC day (days since 1970) under the U.S. rules since 2007
// (daylight time from the second Sunday in March to the first Sunday in November): 00 in
// standard time, 50 in daylight time, and in the month of a change the days left until it,
// counted down to 51 on the day daylight time begins and to 01 on the day it ends.
int acts_dst_code(long long utc_day);

}  // namespace tks

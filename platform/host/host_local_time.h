// Local time on the host: the DOS clock shows CLOCK_REALTIME in the process's time zone, so
// every set turns local date and time fields back into an instant. Around a daylight-saving
// change that is not one-to-one: in autumn an hour of local times happens twice, in spring an
// hour never happens. The programs compute a new time by adding seconds to the reading they
// have, so the fields are taken in the offset the clock shows now wherever that is possible.
#pragma once

#include <time.h>

#include <optional>

#include "platform/host/host_system_calls.h"

namespace tks {

struct LocalTimeFields {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// The instant the local fields name. prefer_dst is the daylight-saving state of the reading the
// fields were computed from (tm_isdst of that reading): a time that happens twice is taken in
// that state, a time that never happens (inside the spring gap) in that state's offset, which
// is the instant the added seconds lead to. Nothing when the C library cannot represent it.
std::optional<time_t> instant_of_local_fields(HostSystemCalls& calls, const LocalTimeFields& f, int prefer_dst);

// Fields of a tm (as localtime or gmtime give them).
LocalTimeFields fields_of_tm(const tm& t);

// The same fields read as UTC, and back (no time zone involved).
time_t utc_seconds_of(const LocalTimeFields& f);
LocalTimeFields utc_fields_of(time_t seconds);

}  // namespace tks

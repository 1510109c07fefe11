// Local time on the host: the DOS clock shows CLOCK_REALTIME in the process's time zone, so
// every set turns local date and time fields back into an instant. Around a daylight-saving
// change that is not one-to-one: in autumn an hour of local times happens twice, in spring an
// hour never happens. The programs compute a new time by adding seconds to the reading they
// have, so the fields are taken in the offset the clock shows now wherever that is possible.
#pragma once

#include <time.h>

#include <cstdint>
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

// Fields of a broken-down time: a tm (as localtime or gmtime give them), or the kernel's
// rtc_time, which has the same members.
template <typename BrokenDown>
LocalTimeFields fields_of_tm(const BrokenDown& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// And back: a broken-down time of the fields, with the daylight-saving state given (-1: let
// mktime find it).
template <typename BrokenDown = tm>
BrokenDown tm_of_fields(const LocalTimeFields& f, int isdst) {
  BrokenDown t{};
  t.tm_year = f.year - 1900;
  t.tm_mon = f.month - 1;
  t.tm_mday = f.day;
  t.tm_hour = f.hour;
  t.tm_min = f.minute;
  t.tm_sec = f.second;
  t.tm_isdst = isdst;
  return t;
}

// The same fields read as UTC, and back (no time zone involved).
time_t utc_seconds_of(const LocalTimeFields& f);
LocalTimeFields utc_fields_of(time_t seconds);

// How the DOS clock and the RTC show the system clock, which counts Universal time.
//
// Until a program says which time mode it keeps, they show the process's local time (TZ, else
// /etc/localtime), daylight saving included, as the rest of the machine does. From then on they
// show Universal time plus the whole seconds of that mode: every reading then names one instant
// and every instant one reading, so that a set moves the system clock by exactly the seconds the
// shown time moved, also across a daylight-saving change and in its repeated hour. Standard or
// Daylight time is then the program's to follow as the zone changes (it moves its records with
// the shown time when it does).
class HostTimeView {
 public:
  explicit HostTimeView(HostSystemCalls& calls) : calls_(calls) {}

  void show_universal_plus(int64_t seconds) { ahead_ = seconds; }
  bool shows_local_time() const { return !ahead_; }

  // The date and time shown at the instant (tm_wday the weekday shown). tm_isdst is the zone's
  // daylight-saving state while local time is shown, else 0.
  tm shown_at(time_t instant);
  // The instant at which the fields are shown; prefer_dst as for instant_of_local_fields, which
  // only local time needs. Nothing when the C library cannot represent it.
  std::optional<time_t> instant_shown_as(const LocalTimeFields& f, int prefer_dst);

 private:
  HostSystemCalls& calls_;
  std::optional<int64_t> ahead_;
};

}  // namespace tks

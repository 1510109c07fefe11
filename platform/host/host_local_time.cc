#include "platform/host/host_local_time.h"

namespace tks {
namespace {

bool same_fields(const LocalTimeFields& a, const LocalTimeFields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

// mktime with the given daylight-saving hint; also whether the instant shows the fields again.
std::optional<time_t> resolve(HostSystemCalls& calls, const LocalTimeFields& f, int isdst, bool& exact) {
  tm t = tm_of_fields(f, isdst);
  const time_t instant = calls.mktime(&t);
  // mktime's -1 is also 23:59:59 on 1969-12-31, a time DOS never shows.
  if (instant == static_cast<time_t>(-1)) return std::nullopt;
  tm back{};
  exact = calls.localtime(instant, &back) && same_fields(fields_of_tm(back), f);
  return instant;
}

}  // namespace

std::optional<time_t> instant_of_local_fields(HostSystemCalls& calls, const LocalTimeFields& f, int prefer_dst) {
  bool exact = false;
  // In the state of the present reading: right for every ordinary time on the same side of a
  // change, and it picks the present side of an hour that happens twice.
  const std::optional<time_t> preferred = resolve(calls, f, prefer_dst > 0 ? 1 : 0, exact);
  if (preferred && exact) return preferred;
  // A time on the other side of a change (a new date weeks away, or an hour's shift).
  const std::optional<time_t> either = resolve(calls, f, -1, exact);
  if (either && exact) return either;
  // A time that never happens: the offset of the present reading continues through the gap.
  return preferred;
}

time_t utc_seconds_of(const LocalTimeFields& f) {
  tm t = tm_of_fields(f, 0);
  return ::timegm(&t);
}

LocalTimeFields utc_fields_of(time_t seconds) {
  tm t{};
  ::gmtime_r(&seconds, &t);
  return fields_of_tm(t);
}

tm HostTimeView::shown_at(time_t instant) {
  tm t{};
  if (ahead_) {
    const time_t shown = instant + static_cast<time_t>(*ahead_);
    ::gmtime_r(&shown, &t);
    t.tm_isdst = 0;
    return t;
  }
  if (!calls_.localtime(instant, &t)) ::gmtime_r(&instant, &t);
  return t;
}

std::optional<time_t> HostTimeView::instant_shown_as(const LocalTimeFields& f, int prefer_dst) {
  if (ahead_) return utc_seconds_of(f) - static_cast<time_t>(*ahead_);
  return instant_of_local_fields(calls_, f, prefer_dst);
}

}  // namespace tks

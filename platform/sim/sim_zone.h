// A time zone's rules as the system's zone database keeps them: /usr/share/zoneinfo/NAME, a TZif
// file (RFC 8536), the file the C library's localtime reads. It lists the zone's offsets from
// Universal time, each with its daylight-saving state and abbreviation, from the instant each
// began; the instants after the last one follow the rule the file ends with (for New York
// "EST5EDT,M3.2.0,M11.1.0": five hours behind, daylight time from the second Sunday in March at
// 02:00 to the first Sunday in November at 02:00).
//
// The simulated PC reads the file itself rather than through TZ and localtime, so that its zone
// is its own: the process's TZ, and every other user of it in the process, is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tks {

// The local time a zone gives at one instant.
struct ZoneTime {
  int32_t utc_offset = 0;  // seconds from Universal to local time
  bool daylight = false;
  std::string abbreviation;
  bool operator==(const ZoneTime&) const = default;
};

// The zone's standard offset at that time, the real machine's reckoning: the offset less the
// hour daylight saving time adds.
inline int32_t standard_offset_of(const ZoneTime& t) { return t.utc_offset - (t.daylight ? 3600 : 0); }

class ZoneRules {
 public:
  // The zone of that name ("America/New_York") in the system's zone database. Throws
  // std::runtime_error when there is no such zone or its file is no zone's.
  static ZoneRules load(const std::string& name);
  // From the bytes of a TZif file. Throws std::runtime_error, naming the fault, when they are no
  // zone's (or one that counts leap seconds, whose instants are not the system clock's).
  static ZoneRules parse(std::string_view bytes, std::string name);

  const std::string& name() const { return name_; }

  // The local time at an instant (seconds since 1970-01-01 00:00 UTC).
  ZoneTime at(int64_t utc_seconds) const;

  // The instant at which the local date and time read local_seconds (seconds since 1970 of the
  // local fields). Around a change that is not one-to-one, and the offset of the reading the
  // fields were computed from (present_offset) decides, as adding seconds to that reading means:
  // a time that happens twice is taken at that offset, a time that never happens (inside the
  // spring gap) too, which is where the seconds added lead.
  int64_t instant_of_local(int64_t local_seconds, int32_t present_offset) const;

  // How a rule names the day of a change: "Jn" (1 to 365, 29 February never counted), "n" (0 to
  // 365, counted), "Mm.w.d" (weekday d, 0 = Sunday, of week w, 5 = the last, of month m).
  struct RuleDay {
    enum class Kind { kJulianNoLeap, kJulianCounted, kMonthWeekDay } kind = Kind::kMonthWeekDay;
    int number = 0, month = 0, week = 0, weekday = 0;
  };
  // The rule at the end of the file: standard time, and daylight time between two days of each
  // year at the local times given (seconds after that day's midnight, before the change).
  struct Rule {
    ZoneTime standard;
    std::optional<ZoneTime> daylight;
    RuleDay start, end;
    int32_t start_time = 7200, end_time = 7200;
  };
  // The rule of a POSIX TZ text; nothing when the text is none.
  static std::optional<Rule> parse_rule(std::string_view text);

 private:
  ZoneTime by_rule(int64_t utc_seconds) const;

  std::string name_;
  std::vector<int64_t> transitions_;  // instants, ascending
  std::vector<uint8_t> type_after_;   // the type in force from each transition on
  std::vector<ZoneTime> types_;
  std::optional<Rule> rule_;
};

}  // namespace tks

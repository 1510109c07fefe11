#include "platform/sim/sim_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/calendar.h"

namespace tks {
namespace {

constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";
// A zone's file is a few kilobytes; anything far larger is none.
constexpr size_t kLargestZoneFile = 1 << 20;
constexpr int64_t kDay = 86400;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Reads big-endian numbers from the file's bytes, refusing to run past their end.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  size_t size() const { return bytes_.size(); }
  uint64_t number(size_t at, size_t width) const {
    need(at, width);
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(bytes_[at + i]);
    return v;
  }
  std::string_view text(size_t at, size_t length) const {
    need(at, length);
    return bytes_.substr(at, length);
  }

 private:
  void need(size_t at, size_t length) const {
    if (at > bytes_.size() || length > bytes_.size() - at) throw std::runtime_error("the file ends too early");
  }
  std::string_view bytes_;
};

// The counts of one header: the sizes of the data block after it.
struct Header {
  char version = 0;
  uint64_t ut_flags = 0, standard_flags = 0, leaps = 0, times = 0, types = 0, characters = 0;

  size_t block_size(size_t time_width) const {
    return times * time_width + times + types * 6 + characters + leaps * (time_width + 4) + standard_flags + ut_flags;
  }
};

Header read_header(const Bytes& b, size_t at) {
  if (b.text(at, 4) != "TZif") throw std::runtime_error("not a TZif file");
  Header h;
  h.version = b.text(at + 4, 1)[0];
  h.ut_flags = b.number(at + 20, 4);
  h.standard_flags = b.number(at + 24, 4);
  h.leaps = b.number(at + 28, 4);
  h.times = b.number(at + 32, 4);
  h.types = b.number(at + 36, 4);
  h.characters = b.number(at + 40, 4);
  return h;
}

constexpr size_t kHeaderSize = 44;

bool is_leap_year(int year) { return day_number_of(year, 2, 29) != -1; }

// The day (days since 1970) a rule names in the given year.
int64_t day_of_rule(const ZoneRules::RuleDay& d, int year) {
  const int64_t january_first = day_number_of(year, 1, 1) - kDayNumberUnixEpoch;
  switch (d.kind) {
    case ZoneRules::RuleDay::Kind::kJulianNoLeap:
      return january_first + d.number - 1 + (is_leap_year(year) && d.number >= 60 ? 1 : 0);
    case ZoneRules::RuleDay::Kind::kJulianCounted: return january_first + d.number;
    case ZoneRules::RuleDay::Kind::kMonthWeekDay: break;
  }
  const int64_t first = day_number_of(year, d.month, 1);
  const int64_t next = d.month == 12 ? day_number_of(year + 1, 1, 1) : day_number_of(year, d.month + 1, 1);
  // weekday_index counts from Monday, the rule from Sunday.
  const int first_weekday = (weekday_index(static_cast<DayNumber>(first)) + 1) % 7;
  int64_t day = first + (d.weekday - first_weekday + 7) % 7 + 7 * (d.week - 1);
  // Week 5 is the last: the fifth such weekday where the month has one, else the fourth.
  while (day >= next) day -= 7;
  return day - kDayNumberUnixEpoch;
}

// The POSIX TZ text, read left to right.
class RuleText {
 public:
  explicit RuleText(std::string_view text) : text_(text) {}
  bool at_end() const { return i_ == text_.size(); }
  bool take(char c) {
    if (at_end() || text_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool next_is_offset() const {
    return !at_end() && (text_[i_] == '+' || text_[i_] == '-' || std::isdigit(static_cast<unsigned char>(text_[i_])));
  }

  // An abbreviation: three or more letters, or anything but '>' between < and >.
  std::optional<std::string> name() {
    const size_t start = i_;
    if (take('<')) {
      const size_t close = text_.find('>', i_);
      if (close == std::string_view::npos || close == i_) return std::nullopt;
      i_ = close + 1;
      return std::string(text_.substr(start + 1, close - start - 1));
    }
    while (!at_end() && std::isalpha(static_cast<unsigned char>(text_[i_]))) ++i_;
    if (i_ - start < 3) return std::nullopt;
    return std::string(text_.substr(start, i_ - start));
  }

  // [+-]h[:mm[:ss]] in seconds, hours up to max_hours.
  std::optional<int32_t> seconds(int max_hours) {
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const std::optional<int> hours = number(3);
    if (!hours || *hours > max_hours) return std::nullopt;
    int minutes = 0, secs = 0;
    if (take(':')) {
      const std::optional<int> m = number(2);
      if (!m || *m > 59) return std::nullopt;
      minutes = *m;
      if (take(':')) {
        const std::optional<int> s = number(2);
        if (!s || *s > 59) return std::nullopt;
        secs = *s;
      }
    }
    return sign * ((*hours * 60 + minutes) * 60 + secs);
  }

  std::optional<ZoneRules::RuleDay> day() {
    ZoneRules::RuleDay d;
    if (take('J')) {
      d.kind = ZoneRules::RuleDay::Kind::kJulianNoLeap;
      const std::optional<int> n = number(3);
      if (!n || *n < 1 || *n > 365) return std::nullopt;
      d.number = *n;
    } else if (take('M')) {
      d.kind = ZoneRules::RuleDay::Kind::kMonthWeekDay;
      const std::optional<int> m = number(2);
      if (!m || *m < 1 || *m > 12 || !take('.')) return std::nullopt;
      const std::optional<int> w = number(1);
      if (!w || *w < 1 || *w > 5 || !take('.')) return std::nullopt;
      const std::optional<int> wd = number(1);
      if (!wd || *wd > 6) return std::nullopt;
      d.month = *m;
      d.week = *w;
      d.weekday = *wd;
    } else {
      d.kind = ZoneRules::RuleDay::Kind::kJulianCounted;
      const std::optional<int> n = number(3);
      if (!n || *n > 365) return std::nullopt;
      d.number = *n;
    }
    return d;
  }

 private:
  std::optional<int> number(int most_digits) {
    int v = 0, digits = 0;
    while (!at_end() && digits < most_digits && std::isdigit(static_cast<unsigned char>(text_[i_]))) {
      v = v * 10 + (text_[i_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return v;
  }

  std::string_view text_;
  size_t i_ = 0;
};

// A day and the local time of the change on it: "M3.2.0/2" or "J60"; the time 02:00 when none.
bool read_change(RuleText& t, ZoneRules::RuleDay& day, int32_t& time) {
  const std::optional<ZoneRules::RuleDay> d = t.day();
  if (!d) return false;
  day = *d;
  if (t.take('/')) {
    // Zone files may name times from -167 to 167 hours, for rules such as "the day before".
    const std::optional<int32_t> s = t.seconds(167);
    if (!s) return false;
    time = *s;
  }
  return true;
}

}  // namespace

std::optional<ZoneRules::Rule> ZoneRules::parse_rule(std::string_view text) {
  RuleText t(text);
  Rule rule;
  const std::optional<std::string> standard = t.name();
  if (!standard) return std::nullopt;
  const std::optional<int32_t> west = t.seconds(24);
  if (!west) return std::nullopt;
  // The text counts hours west of Greenwich: "EST5" is five hours behind Universal time.
  rule.standard = {-*west, false, *standard};
  if (t.at_end()) return rule;
  const std::optional<std::string> daylight = t.name();
  if (!daylight) return std::nullopt;
  ZoneTime summer{rule.standard.utc_offset + 3600, true, *daylight};
  if (t.next_is_offset()) {
    const std::optional<int32_t> s = t.seconds(24);
    if (!s) return std::nullopt;
    summer.utc_offset = -*s;
  }
  rule.daylight = summer;
  if (t.at_end()) {
    // A daylight time without its days: the C library's default, the U.S. rule.
    rule.start = {RuleDay::Kind::kMonthWeekDay, 0, 3, 2, 0};
    rule.end = {RuleDay::Kind::kMonthWeekDay, 0, 11, 1, 0};
    return rule;
  }
  if (!t.take(',') || !read_change(t, rule.start, rule.start_time) || !t.take(',') ||
      !read_change(t, rule.end, rule.end_time) || !t.at_end()) {
    return std::nullopt;
  }
  return rule;
}

ZoneRules ZoneRules::parse(std::string_view bytes, std::string name) {
  const Bytes b(bytes);
  ZoneRules z;
  z.name_ = std::move(name);
  Header h = read_header(b, 0);
  size_t at = kHeaderSize;
  size_t time_width = 4;
  if (h.version >= '2') {
    // Version 2 and later repeat the data with 64-bit instants, and end with the rule.
    at += h.block_size(4);
    h = read_header(b, at);
    at += kHeaderSize;
    time_width = 8;
  }
  if (h.leaps != 0) throw std::runtime_error("a zone that counts leap seconds");
  if (h.types == 0 || h.types > 256) throw std::runtime_error("no local time types");
  if (h.block_size(time_width) > b.size()) throw std::runtime_error("the file ends too early");
  for (uint64_t i = 0; i < h.times; ++i) {
    const uint64_t raw = b.number(at + i * time_width, time_width);
    const int64_t instant = time_width == 8 ? static_cast<int64_t>(raw)
                                            : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(raw)));
    if (!z.transitions_.empty() && instant <= z.transitions_.back()) {
      throw std::runtime_error("transitions out of order");
    }
    z.transitions_.push_back(instant);
  }
  at += h.times * time_width;
  for (uint64_t i = 0; i < h.times; ++i) {
    const auto type = static_cast<uint8_t>(b.number(at + i, 1));
    if (type >= h.types) throw std::runtime_error("a transition to a type that is not there");
    z.type_after_.push_back(type);
  }
  at += h.times;
  const size_t characters_at = at + h.types * 6;
  const std::string_view characters = b.text(characters_at, h.characters);
  for (uint64_t i = 0; i < h.types; ++i) {
    const size_t entry = at + i * 6;
    ZoneTime type;
    type.utc_offset = static_cast<int32_t>(static_cast<uint32_t>(b.number(entry, 4)));
    type.daylight = b.number(entry + 4, 1) != 0;
    const size_t index = b.number(entry + 5, 1);
    if (index >= characters.size()) throw std::runtime_error("an abbreviation that is not there");
    const size_t end = characters.find('\0', index);
    type.abbreviation = std::string(characters.substr(index, end == std::string_view::npos ? end : end - index));
    z.types_.push_back(type);
  }
  at += h.block_size(time_width) - h.times * (time_width + 1);
  if (time_width == 8) {
    // The rule between two newlines; an empty one leaves the last type in force.
    if (b.text(at, 1) != "\n") throw std::runtime_error("no rule after the data");
    const size_t end = bytes.find('\n', at + 1);
    if (end == std::string_view::npos) throw std::runtime_error("the rule does not end");
    const std::string_view text = bytes.substr(at + 1, end - at - 1);
    if (!text.empty()) {
      z.rule_ = parse_rule(text);
      if (!z.rule_) throw std::runtime_error("a rule that cannot be read: \"" + std::string(text) + "\"");
    }
  }
  return z;
}

ZoneRules ZoneRules::load(const std::string& name) {
  // Only a name in the database: no path of its own, nothing outside it.
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) {
    throw std::runtime_error("\"" + name + "\" is not the name of a time zone");
  }
  const std::string path = kZoneDirectory + name;
  const auto refused = [&](const std::string& why) {
    return std::runtime_error("no time zone \"" + name + "\" in the zone database (" + path + ": " + why + ")");
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw refused(std::strerror(errno));
  std::string bytes;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[4096];
  ssize_t n = 0;
  while (regular && bytes.size() <= kLargestZoneFile && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  const int read_error = n < 0 ? errno : 0;
  ::close(fd);
  if (!regular) throw refused("not a file");
  if (read_error != 0) throw refused(std::strerror(read_error));
  if (bytes.size() > kLargestZoneFile) throw refused("too large for a zone's rules");
  try {
    return parse(bytes, name);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + " holds no zone's rules: " + e.what());
  }
}

ZoneTime ZoneRules::by_rule(int64_t utc_seconds) const {
  const Rule& r = *rule_;
  if (!r.daylight) return r.standard;
  // The year of the local standard time: each year has its own days of change.
  const int64_t standard_day = floor_div(utc_seconds + r.standard.utc_offset, kDay);
  const int year = date_of_day_number(static_cast<DayNumber>(standard_day + kDayNumberUnixEpoch)).year;
  // The changes happen at local times of the time they end: the start in standard time, the
  // end in daylight time.
  const int64_t start = day_of_rule(r.start, year) * kDay + r.start_time - r.standard.utc_offset;
  const int64_t end = day_of_rule(r.end, year) * kDay + r.end_time - r.daylight->utc_offset;
  // South of the equator daylight time spans the turn of the year.
  const bool daylight =
      start < end ? (start <= utc_seconds && utc_seconds < end) : !(end <= utc_seconds && utc_seconds < start);
  return daylight ? *r.daylight : r.standard;
}

ZoneTime ZoneRules::at(int64_t utc_seconds) const {
  if (rule_ && (transitions_.empty() || utc_seconds >= transitions_.back())) return by_rule(utc_seconds);
  // Before the first transition the first type is in force.
  if (transitions_.empty() || utc_seconds < transitions_.front()) return types_.front();
  const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utc_seconds);
  return types_[type_after_[static_cast<size_t>(after - transitions_.begin() - 1)]];
}

int64_t ZoneRules::instant_of_local(int64_t local_seconds, int32_t present_offset) const {
  // The offset of the reading first: right on its side of any change, and its side of an hour
  // that happens twice. Then the offsets on either side of a change near the time.
  const int32_t candidates[] = {present_offset, at(local_seconds - present_offset).utc_offset,
                                at(local_seconds - present_offset - kDay).utc_offset,
                                at(local_seconds - present_offset + kDay).utc_offset};
  for (const int32_t offset : candidates) {
    if (at(local_seconds - offset).utc_offset == offset) return local_seconds - offset;
  }
  // A time that never happens: the reading's offset runs on through the gap.
  return local_seconds - present_offset;
}

}  // namespace tks

// The zone rules the simulated PC reads from the zone database: against the C library's
// localtime for the installed zones, and on small files made here for the shapes the installed
// ones may not have (a file that leaves everything to its rule, southern daylight time, faults).
#include "platform/sim/sim_zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tks {
namespace {

bool installed(const std::string& zone) { return ::access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0; }

// The C library's view of a zone, for as long as the object lives.
class LibraryZone {
 public:
  explicit LibraryZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~LibraryZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  LibraryZone(const LibraryZone&) = delete;
  LibraryZone& operator=(const LibraryZone&) = delete;

  static ZoneTime at(int64_t t) {
    const auto instant = static_cast<time_t>(t);
    tm local{};
    ::localtime_r(&instant, &local);
    return {static_cast<int32_t>(local.tm_gmtoff), local.tm_isdst > 0, local.tm_zone};
  }

 private:
  std::optional<std::string> old_;
};

// Zones of every kind: northern and southern daylight time, half-hour daylight time, offsets of
// odd minutes, none at all, rules with changes past midnight or before it. Every half day from
// 1970 to 2100 is compared, and where the C library's local time changed between two of them,
// both sides of the very second it changed.
TEST(ZoneRules, AgreesWithTheCLibraryOnEveryChangeFrom1970To2100) {
  const char* zones[] = {"America/New_York", "Europe/London",  "Australia/Sydney",  "Australia/Lord_Howe",
                         "Asia/Kathmandu",   "Asia/Tokyo",     "Pacific/Chatham",   "America/Sao_Paulo",
                         "America/Nuuk",     "Asia/Jerusalem", "Africa/Casablanca", "Etc/UTC"};
  int compared = 0;
  for (const char* zone : zones) {
    if (!installed(zone)) continue;
    SCOPED_TRACE(zone);
    ++compared;
    const ZoneRules rules = ZoneRules::load(zone);
    const LibraryZone library(zone);
    int differences = 0;
    const auto compare = [&](int64_t t) {
      const ZoneTime ours = rules.at(t), theirs = LibraryZone::at(t);
      if (ours == theirs || ++differences > 5) return;
      ADD_FAILURE() << "at " << t << ": " << ours.utc_offset << " " << ours.daylight << " " << ours.abbreviation
                    << ", the C library " << theirs.utc_offset << " " << theirs.daylight << " " << theirs.abbreviation;
    };
    constexpr int64_t kStep = 43200, kEnd = 4102444800;  // 2100-01-01
    for (int64_t t = kStep; t < kEnd; t += kStep) {
      compare(t);
      if (LibraryZone::at(t) == LibraryZone::at(t - kStep)) continue;
      int64_t before = t - kStep, after = t;
      while (after - before > 1) {
        const int64_t middle = before + (after - before) / 2;
        (LibraryZone::at(middle) == LibraryZone::at(t) ? after : before) = middle;
      }
      compare(before);
      compare(after);
    }
  }
  if (compared == 0) GTEST_SKIP() << "tzdata is not installed";
}

TEST(ZoneRules, NewYorkAroundBothChangesOf2026AndUnderTheOldRule) {
  if (!installed("America/New_York")) GTEST_SKIP() << "tzdata is not installed";
  const ZoneRules ny = ZoneRules::load("America/New_York");
  const struct {
    const char* what;
    int64_t utc;
    int32_t offset;
    const char* abbreviation;
  } cases[] = {
      {"01:59:59 EST, 8 March 2026", 1772953199, -18000, "EST"},
      {"03:00:00 EDT", 1772953200, -14400, "EDT"},
      {"01:59:59 EDT, 1 November 2026", 1793512799, -14400, "EDT"},
      {"01:00:00 EST, the hour again", 1793512800, -18000, "EST"},
      {"5 April 1998 03:00 EDT (first Sunday in April)", 891759600, -14400, "EDT"},
      {"1 April 1998, still EST", 891450000, -18000, "EST"},
      {"July 2150, by the rule", 5695920000, -14400, "EDT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ZoneTime z = ny.at(c.utc);
    EXPECT_EQ(z.utc_offset, c.offset);
    EXPECT_EQ(z.daylight, c.offset == -14400);
    EXPECT_EQ(z.abbreviation, c.abbreviation);
  }
}

// A local date and time back to its instant, as a set of the clock needs it.
TEST(ZoneRules, ALocalTimeIsTakenAtTheOffsetOfTheReadingItCameFrom) {
  if (!installed("America/New_York")) GTEST_SKIP() << "tzdata is not installed";
  const ZoneRules ny = ZoneRules::load("America/New_York");
  const int64_t nov1 = 1793491200;  // 2026-11-01 00:00 as local seconds
  const int64_t mar8 = 1772928000;  // 2026-03-08 00:00 as local seconds
  const int64_t jul1 = 1782864000;  // 2026-07-01 00:00 as local seconds
  const struct {
    const char* what;
    int64_t local;
    int32_t present;
    int64_t utc;
  } cases[] = {
      {"01:30 twice, from a daylight reading: the first", nov1 + 5400, -14400, nov1 + 5400 + 14400},
      {"01:30 twice, from a standard reading: the second", nov1 + 5400, -18000, nov1 + 5400 + 18000},
      {"02:30 never, from 01:59 EST: the gap crossed at EST", mar8 + 9000, -18000, mar8 + 9000 + 18000},
      {"a July noon from a January reading: EDT", jul1 + 43200, -18000, jul1 + 43200 + 14400},
      {"a July noon from a July reading", jul1 + 43200, -14400, jul1 + 43200 + 14400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ny.instant_of_local(c.local, c.present), c.utc);
  }
}

// ---- files made here

void put32(std::string& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xff);
}
void put64(std::string& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v >> 32));
  put32(b, static_cast<uint32_t>(v));
}

struct Type {
  int32_t offset;
  bool daylight;
  const char* abbreviation;
};

// A version-2 file: an empty version-1 block, then the transitions, the types and the rule.
std::string zone_file(const std::vector<std::pair<int64_t, uint8_t>>& transitions, const std::vector<Type>& types,
                      const std::string& rule, uint32_t leaps = 0) {
  std::string characters;
  std::vector<uint8_t> index;
  for (const Type& t : types) {
    index.push_back(static_cast<uint8_t>(characters.size()));
    characters += t.abbreviation;
    characters += '\0';
  }
  const auto header = [&](std::string& b, uint32_t times, uint32_t type_count, uint32_t chars, uint32_t leap_count) {
    b += "TZif2";
    b += std::string(15, '\0');
    for (const uint32_t n : {0u, 0u, leap_count, times, type_count, chars}) put32(b, n);
  };
  std::string b;
  // The version-1 block: one type, no transitions, as slim files have it.
  header(b, 0, 1, 1, 0);
  put32(b, 0);
  b += std::string(3, '\0');
  header(b, static_cast<uint32_t>(transitions.size()), static_cast<uint32_t>(types.size()),
         static_cast<uint32_t>(characters.size()), leaps);
  for (const auto& t : transitions) put64(b, static_cast<uint64_t>(t.first));
  for (const auto& t : transitions) b += static_cast<char>(t.second);
  for (size_t i = 0; i < types.size(); ++i) {
    put32(b, static_cast<uint32_t>(types[i].offset));
    b += static_cast<char>(types[i].daylight ? 1 : 0);
    b += static_cast<char>(index[i]);
  }
  b += characters;
  for (uint32_t i = 0; i < leaps; ++i) {
    put64(b, 78796800);
    put32(b, 1);
  }
  b += "\n" + rule + "\n";
  return b;
}

TEST(ZoneRules, AFileThatLeavesEverythingToItsRule) {
  const ZoneRules ny = ZoneRules::parse(zone_file({}, {{-18000, false, "EST"}}, "EST5EDT,M3.2.0,M11.1.0"), "slim");
  EXPECT_EQ(ny.at(1772953199), (ZoneTime{-18000, false, "EST"}));
  EXPECT_EQ(ny.at(1772953200), (ZoneTime{-14400, true, "EDT"}));
  EXPECT_EQ(ny.at(1793512799).utc_offset, -14400);
  EXPECT_EQ(ny.at(1793512800).utc_offset, -18000);
  // Southern daylight time spans the turn of the year: Sydney from the first Sunday in October
  // 02:00 to the first Sunday in April 03:00.
  const ZoneRules sydney =
      ZoneRules::parse(zone_file({}, {{36000, false, "AEST"}}, "AEST-10AEDT,M10.1.0,M4.1.0/3"), "south");
  EXPECT_EQ(sydney.at(1767225600), (ZoneTime{39600, true, "AEDT"}));   // 2026-01-01 00:00 UTC
  EXPECT_EQ(sydney.at(1782864000), (ZoneTime{36000, false, "AEST"}));  // 2026-07-01
  EXPECT_EQ(sydney.at(1775318399).utc_offset, 39600);                  // 2026-04-05 02:59:59 AEDT
  EXPECT_EQ(sydney.at(1775318400).utc_offset, 36000);                  // 02:00 AEST again
  EXPECT_EQ(sydney.at(1791043199).utc_offset, 36000);                  // 2026-10-04 01:59:59 AEST
  EXPECT_EQ(sydney.at(1791043200).utc_offset, 39600);                  // 03:00 AEDT
}

TEST(ZoneRules, TransitionsUntilTheLastThenTheRule) {
  // A zone on UTC+1 that went to UTC+2 in 2000 and has followed a rule since 2010.
  const ZoneRules z = ZoneRules::parse(
      zone_file({{946684800, 1}, {1262304000, 2}}, {{3600, false, "AAA"}, {7200, false, "BBB"}, {7200, false, "CCC"}},
                "CCC-2DDD,M3.5.0,M10.5.0/3"),
      "made");
  EXPECT_EQ(z.at(0).abbreviation, "AAA");  // before the first: the first type
  EXPECT_EQ(z.at(946684799).abbreviation, "AAA");
  EXPECT_EQ(z.at(946684800).abbreviation, "BBB");
  EXPECT_EQ(z.at(1262303999).abbreviation, "BBB");
  EXPECT_EQ(z.at(1262304000).abbreviation, "CCC");              // January 2010: the rule's standard time
  EXPECT_EQ(z.at(1279000000), (ZoneTime{10800, true, "DDD"}));  // July 2010
}

TEST(ZoneRules, RuleTexts) {
  const struct {
    const char* text;
    bool valid;
    int32_t standard, daylight;  // offsets; daylight 0: none
  } cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", true, -18000, -14400},
      {"EST5EDT", true, -18000, -14400},  // the days left out: the U.S. rule
      {"<+0545>-5:45", true, 20700, 0},
      {"UTC0", true, 0, 0},
      {"IST-2IDT,M3.4.4/26,M10.5.0", true, 7200, 10800},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true, -10800, -7200},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", true, 37800, 39600},
      {"NZST-12NZDT,J60/2,300", true, 43200, 46800},
      {"", false, 0, 0},
      {"E5", false, 0, 0},                       // an abbreviation of two letters
      {"EST", false, 0, 0},                      // no offset
      {"EST5EDT,M3.2.0", false, 0, 0},           // no end
      {"EST5EDT,M13.2.0,M11.1.0", false, 0, 0},  // month 13
      {"EST5EDT,M3.6.0,M11.1.0", false, 0, 0},   // week 6
      {"EST5EDT,J366,J10", false, 0, 0},
      {"EST25", false, 0, 0},
      {"EST5EDT,M3.2.0/168,M11.1.0", false, 0, 0},
      {"EST5EDT,M3.2.0,M11.1.0x", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ZoneRules::Rule> r = ZoneRules::parse_rule(c.text);
    ASSERT_EQ(r.has_value(), c.valid);
    if (!r) continue;
    EXPECT_EQ(r->standard.utc_offset, c.standard);
    EXPECT_EQ(r->daylight ? r->daylight->utc_offset : 0, c.daylight);
  }
  // A change at 26:00 is 02:00 the day after: Israel's Friday before the last Sunday in March.
  const ZoneRules israel =
      ZoneRules::parse(zone_file({}, {{7200, false, "IST"}}, "IST-2IDT,M3.4.4/26,M10.5.0"), "israel");
  EXPECT_EQ(israel.at(1774569599).utc_offset, 7200);   // 2026-03-27 01:59:59 IST
  EXPECT_EQ(israel.at(1774569600).utc_offset, 10800);  // 03:00 IDT
}

TEST(ZoneRules, WhatIsNoZoneIsRefused) {
  const std::string good = zone_file({{946684800, 0}}, {{3600, false, "AAA"}}, "AAA-1");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not TZif", "TZxf" + good.substr(4)},
      {"cut short", good.substr(0, good.size() - 20)},
      {"no rule line", good.substr(0, good.size() - 7)},
      {"a rule that is none", zone_file({}, {{3600, false, "AAA"}}, "A-1")},
      {"no types", zone_file({}, {}, "AAA-1")},
      {"a transition to a missing type", zone_file({{946684800, 3}}, {{3600, false, "AAA"}}, "AAA-1")},
      {"transitions out of order", zone_file({{946684800, 0}, {946684800, 0}}, {{3600, false, "AAA"}}, "AAA-1")},
      {"leap seconds", zone_file({}, {{0, false, "UTC"}}, "UTC0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(ZoneRules::parse(c.bytes, "bad"), std::runtime_error);
  }
  EXPECT_NO_THROW(ZoneRules::parse(good, "good"));
  for (const char* name : {"Nowhere/Atlantis", "", "/etc/passwd", "../../etc/passwd", "America"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ZoneRules::load(name), std::runtime_error);
  }
}

}  // namespace
}  // namespace tks

// What every DOS clock shares: the checks DOS makes of a new date or time, and the plain way of
// setting both, which the simulated PC uses and the host replaces with one step.
#include "platform/clock_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_clock_result.h"

namespace tks {
namespace {

TEST(DosRules, AcceptOnlyRealDatesOf1980To2099) {
  struct Case {
    int year, month, day;
    bool accepted;
  };
  const Case cases[] = {
      {1979, 12, 31, false}, {1980, 1, 1, true},   {2099, 12, 31, true}, {2100, 1, 1, false},
      {2001, 2, 29, false},  {2000, 2, 29, true},  {2004, 2, 29, true},  {2001, 4, 31, false},
      {2001, 0, 1, false},   {2001, 13, 1, false}, {2001, 1, 0, false},  {2001, 1, 32, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_accepts_date(c.year, c.month, c.day), c.accepted) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DosRules, AcceptOnlyTimesOfDayWithEveryFieldInRange) {
  struct Case {
    int hour, minute, second, hundredths;
    bool accepted;
  };
  const Case cases[] = {
      {0, 0, 0, 0, true},    {23, 59, 59, 99, true}, {24, 0, 0, 0, false}, {12, 60, 0, 0, false},
      {12, 0, 60, 0, false}, {12, 0, 0, 100, false}, {-1, 0, 0, 0, false}, {12, 0, 0, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_accepts_time(c.hour, c.minute, c.second, c.hundredths), c.accepted)
        << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
  }
}

// A DOS clock that notes the set calls it gets; the date of 2100 is refused, as DOS refuses it.
class NotingClock : public ClockDevice {
 public:
  std::vector<std::string> calls;

  ClockResult<> set_dos_date(int16_t year, int16_t month, int16_t day) override {
    calls.push_back("date " + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
    if (!dos_accepts_date(year, month, day)) return value_refused();
    return {};
  }
  ClockResult<> set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) override {
    calls.push_back("time " + std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + "." +
                    std::to_string(hundredths));
    if (!dos_accepts_time(hour, minute, second, hundredths)) return value_refused();
    return {};
  }
  DosDate read_dos_date() override { return {}; }
  DosTime read_dos_time() override { return {}; }
  ClockResult<RtcTimeRegisters> read_rtc_time() override { return {}; }
  ClockResult<> set_rtc_time(const RtcTimeRegisters&) override { return {}; }
  ClockResult<RtcDateRegisters> read_rtc_date() override { return {}; }
  ClockResult<> set_rtc_date(const RtcDateRegisters&) override { return {}; }
  uint32_t read_tick_count() override { return 0; }
  void pause(double) override {}
};

TEST(DosDateTimeSet, PlainlyTheDateThenTheTimeAndNoTimeAfterARefusedDate) {
  const struct {
    ClockFields fields;
    const char* result;
    std::vector<std::string> calls;
  } cases[] = {
      // The clock reads midnight: 1.50 s later is 27.4 ticks, and the time set is the middle of
      // the 27th tick (1.483-1.538 s), which no other tick shows.
      {{1998, 11, 6, 0, 0, 1, 50}, "done", {"date 1998-11-6", "time 0:0:1.51"}},
      {{2100, 1, 1, 12, 0, 0, 0}, "value refused", {"date 2100-1-1"}},
      {{1998, 11, 6, 24, 0, 0, 0}, "value refused", {"date 1998-11-6", "time 24:0:0.0"}},
  };
  for (const auto& c : cases) {
    NotingClock clock;
    EXPECT_EQ(outcome_text(clock.set_dos_date_time(c.fields)), c.result) << c.fields.year;
    EXPECT_EQ(clock.calls, c.calls) << c.fields.year;
  }
}

}  // namespace
}  // namespace tks

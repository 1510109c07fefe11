// The host's RTC driver on a fake machine: the time scale of /etc/adjtime, the wait for the
// second's edge with and without update interrupts, a stopped clock, the half second a CMOS
// clock loses at every write, and refused writes.
#include "platform/host/host_rtc.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/bcd.h"
#include "platform/host/fake_host_machine.h"
#include "platform/test_clock_result.h"

namespace tks {
namespace {

constexpr const char* kAdjtimeUtc = "0.000000 1000000000 0.000000\n1000000000\nUTC\n";
constexpr const char* kAdjtimeLocal = "0.000000 1000000000 0.000000\n1000000000\nLOCAL\n";

std::string text_of(const RtcDateRegisters& d, const RtcTimeRegisters& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02X%02X-%02X-%02X %02X:%02X:%02X", d.century, d.year, d.month, d.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string text_of(const LocalTimeFields& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return buf;
}

RtcTimeRegisters bcd_time(int h, int m, int s) { return {bcd_encode(h), bcd_encode(m), bcd_encode(s), 0}; }

class HostRtcTest : public ::testing::Test {
 protected:
  HostRtc& rtc(const char* adjtime = kAdjtimeUtc) {
    if (adjtime != nullptr) machine_.files["/etc/adjtime"] = adjtime;
    rtc_ = std::make_unique<HostRtc>(machine_);
    return *rtc_;
  }
  // The RTC's date and time, or why they cannot be read.
  std::string shown(HostRtc& r) {
    const ClockResult<RtcDateRegisters> d = r.read_date();
    const ClockResult<RtcTimeRegisters> t = r.read_time();
    if (!d.done()) return outcome_text(d);
    if (!t.done()) return outcome_text(t);
    return text_of(d.value(), t.value());
  }

  FakeHostMachine machine_;
  std::unique_ptr<HostRtc> rtc_;
};

TEST(RtcTimeScale, IsTheThirdLineOfAdjtime) {
  const struct {
    std::optional<std::string> text;
    RtcTimeScale expected;
  } cases[] = {
      {std::nullopt, RtcTimeScale::kUtc},  // no file: hwclock's default
      {kAdjtimeUtc, RtcTimeScale::kUtc},
      {kAdjtimeLocal, RtcTimeScale::kLocal},
      {"0.0 0 0.0\r\n0\r\nLOCAL\r\n", RtcTimeScale::kLocal},
      {"0.0 0 0.0\n0\nLOCAL", RtcTimeScale::kLocal},  // no line end after the last line
      {"0.0 0 0.0\n0\n", RtcTimeScale::kUtc},         // a file of two lines
      {"LOCAL\n", RtcTimeScale::kUtc},                // the word on another line does not count
      {"0.0 0 0.0\n0\nlocal\n", RtcTimeScale::kUtc},  // the words are upper case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtc_time_scale_of_adjtime(c.text), c.expected) << c.text.value_or("(no file)");
  }
}

TEST_F(HostRtcTest, ShowsItsFieldsInTheDosClocksTimeScale) {
  // One hour east of UTC, with summer time from 2002-03-31 01:00 UTC.
  machine_.zone_seconds = 3600;
  machine_.dst_begin = static_cast<double>(utc_seconds_of({2002, 3, 31, 1, 0, 0}));
  machine_.dst_end = machine_.dst_begin + 200 * 86400.0;
  const struct {
    const char* adjtime;
    LocalTimeFields rtc_fields;
    const char* expected;
  } cases[] = {
      {kAdjtimeUtc, {2001, 12, 31, 23, 30, 0}, "2002-01-01 00:30:00"},
      {kAdjtimeUtc, {2002, 7, 1, 12, 0, 0}, "2002-07-01 14:00:00"},
      {nullptr, {2002, 7, 1, 12, 0, 0}, "2002-07-01 14:00:00"},  // no /etc/adjtime: UTC
      {kAdjtimeLocal, {2001, 12, 31, 23, 30, 0}, "2001-12-31 23:30:00"},
      {kAdjtimeLocal, {2002, 7, 1, 12, 0, 0}, "2002-07-01 12:00:00"},
  };
  for (const auto& c : cases) {
    machine_.files.erase("/etc/adjtime");
    HostRtc& r = rtc(c.adjtime);
    machine_.set_rtc_reading(c.rtc_fields, 0.5);
    EXPECT_EQ(shown(r), c.expected) << text_of(c.rtc_fields) << " with " << (c.adjtime ? c.adjtime : "no file");
  }
}

TEST_F(HostRtcTest, WithoutAnRtcReadsZerosAndDoesNotWait) {
  machine_.rtc_present = false;
  HostRtc& r = rtc();
  EXPECT_EQ(shown(r), "0000-00-00 00:00:00");
  const double before = machine_.monotonic;
  EXPECT_EQ(outcome_text(r.wait_update(3.0)), "RTC stopped");
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 0, 0))), "done");  // nothing to set
  EXPECT_EQ(outcome_text(r.set_date({0x20, 0x02, 0x01, 0x01})), "done");
  EXPECT_EQ(machine_.monotonic, before);
}

// The kernel lets one process at a time have the RTC. Another program that holds it a moment is
// waited for; once had, it is held for the run, so that nobody can take it between two steps of a
// correction; one that holds it for good makes the RTC unavailable, which is not absent.
TEST_F(HostRtcTest, AnRtcHeldByAnotherProgramIsWaitedForThenHeldForTheRun) {
  HostRtc& r = rtc();
  machine_.set_rtc_reading({2002, 1, 1, 12, 0, 0}, 0.3);
  machine_.rtc_held_elsewhere_until = machine_.monotonic + 1.5;  // hwclock --show, say
  const double before = machine_.monotonic;
  EXPECT_EQ(shown(r), "2002-01-01 12:00:01");
  EXPECT_GE(machine_.monotonic - before, 1.5);
  EXPECT_LT(machine_.monotonic - before, 1.6);
  // The other program comes back at every moment from now on, and never gets in between.
  machine_.rtc_held_elsewhere_until = 1e300;
  EXPECT_EQ(outcome_text(r.wait_update(3.0)), "done");
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 0, 5))), "done");
  EXPECT_EQ(shown(r), "2002-01-01 12:00:05");
  EXPECT_EQ(machine_.rtc_opens, 1);
  // Given back for a command the program runs (hwclock), and had again afterwards.
  machine_.rtc_held_elsewhere_until = 0;
  r.release();
  const int fd = machine_.open("/dev/rtc0", O_RDONLY);
  EXPECT_GE(fd, 0);
  machine_.close(fd);
  EXPECT_EQ(shown(r), "2002-01-01 12:00:05");
  EXPECT_EQ(machine_.rtc_opens, 3);
}

TEST_F(HostRtcTest, AnRtcHeldForGoodIsUnavailableAndNoSetIsMade) {
  machine_.rtc_held_elsewhere_until = 1e300;
  HostRtc& r = rtc();
  const char* const kBusy = "the real-time clock (/dev/rtc0) is in use by another program";
  const double before = machine_.monotonic;
  EXPECT_EQ(shown(r), kBusy);
  EXPECT_GE(machine_.monotonic - before, 3.0);  // waited for it a while
  EXPECT_LT(machine_.monotonic - before, 3.1);
  // The rest of the run does not wait again at every step.
  const double later = machine_.monotonic;
  EXPECT_EQ(outcome_text(r.wait_update(3.0)), kBusy);
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 0, 0))), kBusy);
  EXPECT_EQ(outcome_text(r.set_date({0x20, 0x02, 0x01, 0x01})), kBusy);
  EXPECT_TRUE(machine_.rtc_writes.empty());
  EXPECT_LT(machine_.monotonic - later, 0.01);
  // Given back, it is found again.
  machine_.rtc_held_elsewhere_until = 0;
  EXPECT_NE(shown(r), "0000-00-00 00:00:00");
  EXPECT_NE(shown(r), kBusy);
}

// The update interrupt wakes the first wait some time after the edge (20 us here, milliseconds in
// a virtual machine): it goes on to the next second, found by reading from a little before it.
// From then on each edge is expected, and found by reading to a tenth of a millisecond.
TEST_F(HostRtcTest, WaitEndsJustAfterTheSecondBegins) {
  const struct {
    bool interrupt;
    double latency, first_wait;
    const char* first_shown;
    double first_precision;
  } cases[] = {{true, 20e-6, 1.7, "2002-01-01 12:00:02", 1e-4},
               {true, 0.012, 1.7, "2002-01-01 12:00:02", 1e-4},
               {false, 0, 0.7, "2002-01-01 12:00:01", 0.0011}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "update interrupt " << c.interrupt << ", " << c.latency * 1000 << " ms late");
    machine_.rtc_has_update_interrupt = c.interrupt;
    machine_.rtc_interrupt_latency = c.latency;
    HostRtc& r = rtc();
    machine_.set_rtc_reading({2002, 1, 1, 12, 0, 0}, 0.3);
    const double before = machine_.monotonic;
    EXPECT_EQ(outcome_text(r.wait_update(3.0)), "done");
    auto fraction = [&] { return machine_.rtc_reading() - std::floor(machine_.rtc_reading()); };
    EXPECT_LT(fraction(), c.first_precision);
    EXPECT_NEAR(machine_.monotonic - before, c.first_wait, 0.0011);
    EXPECT_EQ(shown(r), c.first_shown);
    const double second_before = machine_.monotonic;
    EXPECT_EQ(outcome_text(r.wait_update(3.0)), "done");
    EXPECT_LT(fraction(), 2e-4);
    EXPECT_NEAR(machine_.monotonic - second_before, 1.0, 0.0011);
    EXPECT_EQ(machine_.rtc_uie_requests, 1);  // the second wait expected its edge
    machine_.rtc_uie_requests = 0;
  }
}

TEST_F(HostRtcTest, StoppedRtcEndsTheWaitAtItsTimeLimit) {
  for (const bool interrupt : {true, false}) {
    machine_.rtc_has_update_interrupt = interrupt;
    machine_.rtc_running = false;
    HostRtc& r = rtc();
    const double before = machine_.monotonic;
    EXPECT_EQ(outcome_text(r.wait_update(3.0)), "RTC stopped") << "update interrupt " << interrupt;
    EXPECT_GE(machine_.monotonic - before, 3.0);
    EXPECT_LT(machine_.monotonic - before, 3.01);
  }
}

TEST_F(HostRtcTest, AnRtcWhoseReadsFailIsNotTakenForAStoppedOne) {
  HostRtc& r = rtc();
  machine_.rtc_reads_fail = true;
  EXPECT_EQ(outcome_text(r.wait_update(3.0)), "the real-time clock cannot be read: Input/output error");
}

// A driver that takes RTC_UIE_ON but never interrupts (a broken emulation) must not make a running
// clock look stopped: the wait reads the clock instead, from then on at once.
TEST_F(HostRtcTest, InterruptThatNeverComesFallsBackToReadingTheClock) {
  machine_.rtc_update_interrupt_fires = false;
  HostRtc& r = rtc();
  machine_.set_rtc_reading({2002, 1, 1, 12, 0, 0}, 0.3);
  const double before = machine_.monotonic;
  ASSERT_EQ(outcome_text(r.wait_update(3.0)), "done");
  EXPECT_LT(machine_.rtc_reading() - std::floor(machine_.rtc_reading()), 0.0011);
  EXPECT_LT(machine_.monotonic - before, 2.2);
  ASSERT_EQ(outcome_text(r.wait_update(3.0)), "done");
  EXPECT_EQ(machine_.rtc_uie_requests, 1);
  EXPECT_NEAR(machine_.rtc_reading() - std::floor(machine_.rtc_reading()), 0.0, 0.0011);
}

// "It is now 12:00:00.00": a CMOS clock written at once would begin 12:00:01 half a second later,
// so the write waits half a second; a clock that starts the written second at the write does not.
TEST_F(HostRtcTest, SetTimeMakesTheSecondBeginAtTheCall) {
  const struct {
    const char* driver;
    double lag;
    double write_delay;
  } cases[] = {{"rtc_cmos rtc_cmos\n", 0.5, 0.5}, {"rtc_cmos\n", 0.5, 0.5}, {"rtc-pl031\n", 0.0, 0.0}};
  for (const auto& c : cases) {
    machine_.rtc_driver = c.driver;
    machine_.rtc_set_lag = c.lag;
    machine_.rtc_writes.clear();
    HostRtc& r = rtc(kAdjtimeLocal);
    machine_.set_rtc_reading({2002, 1, 1, 11, 59, 58}, 0.25);
    const double asked_at = machine_.monotonic;
    EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 0, 0))), "done") << c.driver;
    ASSERT_EQ(machine_.rtc_writes.size(), 1u) << c.driver;
    EXPECT_NEAR(machine_.rtc_writes[0].monotonic - asked_at, c.write_delay, 1e-6) << c.driver;
    const double wanted = static_cast<double>(utc_seconds_of({2002, 1, 1, 12, 0, 0}));
    EXPECT_NEAR(machine_.rtc_reading_at(asked_at + 1.0), wanted + 1.0, 1e-6) << c.driver;
  }
}

TEST_F(HostRtcTest, SetTimeWritesInTheRtcsOwnScale) {
  machine_.zone_seconds = 3600;
  const struct {
    const char* adjtime;
    LocalTimeFields rtc_fields;
    RtcTimeRegisters asked;
    const char* written;
  } cases[] = {
      {kAdjtimeUtc, {2002, 1, 1, 10, 0, 0}, bcd_time(12, 0, 0), "2002-01-01 11:00:00"},
      // 00:30 local on New Year's Day is still the old year in UTC.
      {kAdjtimeUtc, {2001, 12, 31, 23, 30, 0}, bcd_time(0, 40, 0), "2001-12-31 23:40:00"},
      {kAdjtimeLocal, {2002, 1, 1, 10, 0, 0}, bcd_time(12, 0, 0), "2002-01-01 12:00:00"},
  };
  for (const auto& c : cases) {
    machine_.rtc_writes.clear();
    HostRtc& r = rtc(c.adjtime);
    machine_.set_rtc_reading(c.rtc_fields);
    EXPECT_EQ(outcome_text(r.set_time(c.asked)), "done");
    ASSERT_EQ(machine_.rtc_writes.size(), 1u);
    EXPECT_EQ(text_of(machine_.rtc_writes[0].fields), c.written) << text_of(c.rtc_fields);
  }
}

TEST_F(HostRtcTest, SetDateKeepsTheTimeOfDayAndThePhaseOfTheSecond) {
  for (const bool interrupt : {true, false}) {
    machine_.rtc_has_update_interrupt = interrupt;
    HostRtc& r = rtc(kAdjtimeLocal);
    machine_.set_rtc_reading({2001, 12, 31, 10, 20, 30}, 0.3);
    const double base = machine_.rtc_reading(), base_at = machine_.monotonic;
    EXPECT_EQ(outcome_text(r.set_date({0x20, 0x02, 0x02, 0x01})), "done");  // 2002-02-01: 32 days on
    // The wait for the phase (after the interrupt, a second more), then half a second for the write.
    EXPECT_LT(machine_.monotonic - base_at, interrupt ? 2.5 : 1.5);
    // Polling every millisecond finds the edge to within half a millisecond, every tenth of one
    // around the edge the interrupt told of to within a twentieth.
    EXPECT_NEAR(machine_.rtc_reading(), base + (machine_.monotonic - base_at) + 32 * 86400.0, interrupt ? 1e-4 : 0.0006)
        << "update interrupt " << interrupt;
    EXPECT_EQ(text_of(r.read_date().value(), {}).substr(0, 10), "2002-02-01");
  }
}

// Right after a second began the RTC already shows what the programs write back (they write the
// time they just read, to switch off the BIOS's daylight-saving option): no write, no lost time.
TEST_F(HostRtcTest, WritesNothingWhenTheRtcAlreadyShowsIt) {
  HostRtc& r = rtc(kAdjtimeUtc);
  machine_.set_rtc_reading({2002, 1, 1, 11, 59, 58}, 0.6);
  ASSERT_EQ(outcome_text(r.wait_update(3.0)), "done");
  const double after_edge = machine_.monotonic;
  EXPECT_EQ(outcome_text(r.set_time(r.read_time().value())), "done");
  EXPECT_EQ(outcome_text(r.set_date(r.read_date().value())), "done");
  EXPECT_TRUE(machine_.rtc_writes.empty());
  EXPECT_EQ(machine_.monotonic, after_edge);
  // A time some seconds off is written.
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 0, 5))), "done");
  EXPECT_EQ(machine_.rtc_writes.size(), 1u);
}

TEST_F(HostRtcTest, RefusedWriteIsNamedAndLeavesTheRtcAsItWas) {
  machine_.may_set_rtc = false;
  HostRtc& r = rtc();
  machine_.set_rtc_reading({2002, 1, 1, 11, 59, 58});
  const double before = machine_.rtc_reading(), before_at = machine_.monotonic;
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 0, 0))),
            "not permitted to set the real-time clock (run as root or with CAP_SYS_TIME)");
  EXPECT_NEAR(machine_.rtc_reading() - before, machine_.monotonic - before_at, 1e-6);
  machine_.may_set_rtc = true;
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 0, 0))), "done");
}

TEST_F(HostRtcTest, ImpossibleFieldsAreNotWritten) {
  HostRtc& r = rtc();
  // Dropped, as the clock chip drops them.
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(24, 0, 0))), "done");
  EXPECT_EQ(outcome_text(r.set_time(bcd_time(12, 60, 0))), "done");
  EXPECT_EQ(outcome_text(r.set_date({0x20, 0x01, 0x02, 0x29})), "done");  // 2001-02-29
  EXPECT_EQ(outcome_text(r.set_date({0x20, 0x01, 0x13, 0x01})), "done");
  EXPECT_TRUE(machine_.rtc_writes.empty());
}

}  // namespace
}  // namespace tks

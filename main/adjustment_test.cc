#include "main/adjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "main/test_pc.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

// The session of a type-2 system with its RTC, the DOS clock carried `ahead` of it.
Session& type2_session(TestPc& pc, double ahead) {
  Session& s = *pc.session;
  s.rtc_present = true;
  s.records.system_type = SystemType::kType2;
  s.records.dos_ahead_of_rtc = ahead;
  return s;
}

TEST(ApplyAdjustment, WithoutRtcMovesTheDosClockByTheWholeTicksNearestTheAmount) {
  // The clock reads 14:05:02.99 (its tick began at 14:05:02.9906, true time). A DOS set keeps the
  // timer's phase, so the clock moves by whole ticks: the nearest number to the amount, whichever
  // side of it, and it then shows the tick that many on.
  const struct {
    double amount;
    int ticks;
    int second, hundredths;  // of 14:05 (or 14:04) that the clock shows after the set
  } cases[] = {
      {12.34, 225, 15, 34},  // 224.67 ticks
      {12.31, 224, 15, 29},  // 224.12 ticks
      {-0.5, -9, 2, 49},     // -9.10 ticks
  };
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + ": " + std::to_string(c.amount));
      TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
      Session& s = *pc.session;
      s.records.system_type = type;
      s.display_offset = c.amount;
      const AdjustmentResult result = apply_adjustment(s, s.display_offset);
      EXPECT_EQ(result.outcome, AdjustmentOutcome::kClocksSet);
      EXPECT_EQ(result.amount, c.amount);
      EXPECT_TRUE(result.problems.empty());
      const DosTime t = pc.clock->read_dos_time();
      EXPECT_EQ((std::vector<int>{t.second, t.hundredths}), (std::vector<int>{c.second, c.hundredths}));
      EXPECT_NEAR(pc.dos_error(), c.ticks / kTicksPerSecond, 1e-6);
      EXPECT_EQ(s.display_offset, 0.0);  // the clock shows now what the display showed
      EXPECT_EQ(s.records.dos_ahead_of_rtc, 0.0);
    }
  }
}

TEST(ApplyAdjustment, RtcMovesInWholeSecondsAndTheFractionIsCarried) {
  struct Case {
    double ahead, amount, rtc_move, carried;
  } cases[] = {{0.7, 0.6, 1.0, 0.3}, {0.0, -2.3, -3.0, 0.7}, {0.25, 5.0, 5.0, 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ahead << " + " << c.amount);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = type2_session(pc, c.ahead);
    ASSERT_TRUE(sync_dos_to_rtc(*pc.clock, c.ahead).done());  // as at every start of a type-2 system
    const double rtc_before = pc.rtc_error();
    const AdjustmentResult result = apply_adjustment(s, c.amount);
    EXPECT_EQ(result.outcome, AdjustmentOutcome::kClocksSet);
    EXPECT_NEAR(result.amount, c.amount, 1e-9);  // again the amount that was asked for
    EXPECT_NEAR(pc.rtc_error() - rtc_before, c.rtc_move, 0.02);
    EXPECT_NEAR(s.records.dos_ahead_of_rtc, c.carried, 1e-9);
    // The DOS clock is derived from the RTC: it leads the RTC by the carried fraction, within a
    // tick (a set keeps the timer's phase), and is never set below 40 hundredths (a small fraction
    // is set after a pause of eight tick changes, with the time they took).
    EXPECT_NEAR(pc.dos_error() - pc.rtc_error(), s.records.dos_ahead_of_rtc, 1 / kTicksPerSecond);
    EXPECT_GE(pc.clock->read_dos_time().hundredths, 40);
  }
}

TEST(ApplyAdjustment, WaitsOutTheWindowAroundMidnight) {
  TestPc pc(no_rtc(sim_at(1998, 12, 31, 23, 59, 55.0)));
  Session& s = *pc.session;
  s.records.system_type = SystemType::kType1;
  const double start = pc.true_time();
  EXPECT_EQ(apply_adjustment(s, 10.0).outcome, AdjustmentOutcome::kClocksSet);
  const double waited = pc.true_time() - start;
  EXPECT_GT(waited, 9.3);  // until 00:00:04.32
  EXPECT_LT(waited, 9.7);
  EXPECT_NEAR(pc.dos_error(), 10.0, 0.06);
  EXPECT_EQ(pc.clock->read_dos_date().year, 1999);
}

TEST(ApplyAdjustment, WaitsWhileTheTargetLiesNearMidnight) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 12, 0, 0.0)));
  Session& s = *pc.session;
  s.records.system_type = SystemType::kType1;
  const double start = pc.true_time();
  EXPECT_EQ(apply_adjustment(s, 43195.0).outcome, AdjustmentOutcome::kClocksSet);  // target 23:59:55
  EXPECT_GT(pc.true_time() - start, 9.3);
  const DosTime t = pc.clock->read_dos_time();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
}

TEST(ApplyAdjustment, RefusesDatesOutsideTheDosRange) {
  for (const double amount : {-20.0 * 365 * 86400, 102.0 * 365 * 86400, 1e300, double{NAN}}) {
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.system_type = SystemType::kType1;
    s.records.history_enabled = true;
    s.display_offset = amount;
    const AdjustmentResult result = apply_adjustment(s, s.display_offset);
    EXPECT_EQ(result.outcome, AdjustmentOutcome::kDateRefused) << amount;
    EXPECT_EQ(result.amount, 0.0);
    EXPECT_EQ(s.display_offset, 0.0);
    EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
    EXPECT_EQ(pc.history(), "");
    EXPECT_FALSE(std::filesystem::exists(s.data_file_path));
    // The caller tells the user; the engine writes nothing.
    for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(trimmed_row(pc, r), "") << r;
    EXPECT_EQ(pc.screen.cursor_row(), 1);
  }
}

// The RTC moves by the whole seconds of the amount wherever the DOS clock stands against it: a
// DOS clock a little behind the RTC (instead of the carried fraction ahead) shows the previous
// second at the RTC's edge, and must not take the RTC a second short.
TEST(ApplyAdjustment, TheRtcMovesByTheWholeSecondsWhereverTheDosClockStands) {
  for (const double dos_against_rtc : {-0.1, 0.0, 0.5, 0.97}) {
    SimNewOptions o = sim_at(1998, 11, 5, 14, 5, 3.0);
    o.dos_offset = dos_against_rtc;
    TestPc pc(o);
    Session& s = type2_session(pc, 0.5);
    const double rtc_before = pc.rtc_error();
    const AdjustmentResult result = apply_adjustment(s, 2.5);
    EXPECT_EQ(result.outcome, AdjustmentOutcome::kClocksSet);
    EXPECT_NEAR(pc.rtc_error() - rtc_before, 3.0, 0.01) << dos_against_rtc;
    EXPECT_NEAR(s.records.dos_ahead_of_rtc, 0.0, 1e-9);
  }
}

TEST(ApplyAdjustment, StoppedRtcIsLeftAloneAndTheDosClockStillMoves) {
  SimNewOptions o = sim_at(1998, 11, 5, 14, 5, 3.0);
  o.rtc_stopped = true;
  TestPc pc(o);
  Session& s = type2_session(pc, 0.5);
  const double start = pc.true_time();
  const AdjustmentResult result = apply_adjustment(s, 3.25);
  EXPECT_EQ(result.outcome, AdjustmentOutcome::kClocksSet);
  EXPECT_LT(pc.true_time() - start, kRtcSecondTimeout + 0.5);
  EXPECT_NEAR(pc.dos_error(), 3.25, 0.06);
  EXPECT_EQ(result.amount, 3.25);
  EXPECT_EQ(s.records.dos_ahead_of_rtc, 0.5);
  EXPECT_EQ(result.problems, std::vector<std::string>{"The real-time clock is not running; it was left as it is."});
}

// An RTC whose driver refuses the write of its date or of its time, or that another program
// holds for the whole run.
enum class RtcFault { kDateRefused, kTimeRefused, kHeldElsewhere, kTakenOnceSet };

class FaultyRtcClock : public SimClock {
 public:
  FaultyRtcClock(const std::string& path, RtcFault fault) : SimClock(path), fault_(fault) {}
  ClockResult<> set_rtc_date(const RtcDateRegisters& r) override {
    if (fault_ == RtcFault::kDateRefused) return clock_failure("input/output error");
    return SimClock::set_rtc_date(r);
  }
  ClockResult<> set_rtc_time(const RtcTimeRegisters& r) override {
    if (fault_ == RtcFault::kTimeRefused) return clock_failure("input/output error");
    time_written_ = true;
    return SimClock::set_rtc_time(r);
  }
  ClockResult<> wait_rtc_update(double max_seconds) override {
    if (held()) return clock_failure(kHeld);
    return SimClock::wait_rtc_update(max_seconds);
  }
  ClockResult<RtcTimeRegisters> read_rtc_time() override {
    if (held()) return clock_failure(kHeld);
    return SimClock::read_rtc_time();
  }
  ClockResult<RtcDateRegisters> read_rtc_date() override {
    if (held()) return clock_failure(kHeld);
    return SimClock::read_rtc_date();
  }
  static constexpr const char* kHeld = "the real-time clock (/dev/rtc0) is in use by another program";

 private:
  bool held() const {
    return fault_ == RtcFault::kHeldElsewhere || (fault_ == RtcFault::kTakenOnceSet && time_written_);
  }
  RtcFault fault_;
  bool time_written_ = false;
};

// The RTC is the master clock of a type-2 system: a system clock corrected without it would be set
// back from it at the next start. Whatever keeps the RTC from following, no clock moves and
// nothing is booked, and the user hears why.
TEST(ApplyAdjustment, AnRtcThatCannotFollowMovesNoClockAndBooksNothing) {
  const struct {
    RtcFault fault;
    const char* problem;
  } cases[] = {
      {RtcFault::kDateRefused, "The clock was not set: input/output error."},
      {RtcFault::kTimeRefused, "The clock was not set: input/output error."},
      {RtcFault::kHeldElsewhere, "The clock was not set: the real-time clock (/dev/rtc0) is in use by another program."},
  };
  for (const auto& c : cases) {
    // A day and a half: the RTC's date changes too.
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    pc.use_clock(std::make_unique<FaultyRtcClock>(pc.state_path, c.fault));
    Session& s = type2_session(pc, 0.5);
    s.records.history_enabled = true;
    s.history_label = "F2";
    const PersistentState before = s.records;
    const double rtc_before = pc.rtc_error(), dos_before = pc.dos_error();
    const AdjustmentResult result = adjust_and_count(s, 129600.25);
    EXPECT_EQ(result.outcome, AdjustmentOutcome::kSetRefused) << c.problem;
    EXPECT_NEAR(pc.rtc_error(), rtc_before, 0.01) << c.problem;
    EXPECT_NEAR(pc.dos_error(), dos_before, 0.06) << c.problem;
    EXPECT_EQ(result.problems, std::vector<std::string>{c.problem});
    EXPECT_EQ(s.records.dos_ahead_of_rtc, 0.5);
    EXPECT_EQ(s.records.accumulated_adjustment, before.accumulated_adjustment);
    EXPECT_FALSE(std::filesystem::exists(s.data_file_path)) << c.problem;
    EXPECT_EQ(pc.history(), "");
  }
}

// Another program takes the RTC between its set and the copy of it into the DOS clock: the
// correction stands and is booked (the RTC holds it, and the next start copies it), and the user
// hears that the DOS clock was not set and why, not that the RTC has stopped.
TEST(ApplyAdjustment, AnRtcTakenAfterItsSetIsToldAndTheCorrectionStands) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  pc.use_clock(std::make_unique<FaultyRtcClock>(pc.state_path, RtcFault::kTakenOnceSet));
  Session& s = type2_session(pc, 0.0);
  const double rtc_before = pc.rtc_error();
  const AdjustmentResult result = apply_adjustment(s, 2.0);
  EXPECT_EQ(result.outcome, AdjustmentOutcome::kClocksSet);
  EXPECT_NEAR(pc.rtc_error() - rtc_before, 2.0, 0.01);
  EXPECT_EQ(result.problems, std::vector<std::string>{std::string("The DOS clock was not set from the real-time clock (") +
                                                      FaultyRtcClock::kHeld + "); the next start sets it."});
}

// The data file holds a clock change the moment the clocks were set, booked and all: a run that
// ends then (killed, or an interactive session never quit) cannot apply the same span again.
TEST(ApplyAdjustment, ADataFileThatCannotBePreparedSetsNoClock) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.data_file_path = pc.directory + "/missing/tksdata.dat";
  s.history_label = "F2";
  s.records.history_enabled = true;
  s.display_offset = 12.0;
  const PersistentState before = s.records;
  const AdjustmentResult result = adjust_and_count(s, s.display_offset);
  EXPECT_EQ(result.outcome, AdjustmentOutcome::kNotBooked);
  EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
  EXPECT_EQ(s.records.accumulated_adjustment, before.accumulated_adjustment);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_EQ(pc.history(), "");
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].rfind("The clock was not set: the data file cannot be written (", 0), 0u)
      << result.problems[0];
}

TEST(ApplyAdjustment, ARefusedSetBooksNothingAndSaysWhy) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  pc.use_clock(std::make_unique<RefusingClock>(pc.state_path));
  Session& s = *pc.session;
  s.records.system_type = SystemType::kType2;
  s.records.history_enabled = true;
  s.display_offset = 4.0;
  const PersistentState before = s.records;
  const AdjustmentResult result = adjust_and_count(s, s.display_offset);
  EXPECT_EQ(result.outcome, AdjustmentOutcome::kSetRefused);
  EXPECT_EQ(result.amount, 0.0);
  EXPECT_EQ(result.problems, std::vector<std::string>{"The clock was not set: not permitted."});
  EXPECT_EQ(s.records.accumulated_adjustment, before.accumulated_adjustment);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_FALSE(std::filesystem::exists(s.data_file_path));
  EXPECT_EQ(pc.history(), "");
}

// The whole correction of a type-1 system is applied to the DOS clock as the battery clock set
// it; when the command failed, the DOS clock is wherever it was, and nothing may be applied.
// The new interval starts at the instant the amount was computed, on the corrected clock: the
// seconds the run then waits for the RTC belong to the next interval, not to none.
struct BookingCase {
  const char* name;
  SystemType type;
  bool counted;
  // Expected changes of start, end, anchor, accumulated and last for an amount of 5 s.
  double start, end, anchor, accumulated, last;
};

TEST(Measurement, CountedAndUncountedCorrectionsBookPerSystemType) {
  const BookingCase cases[] = {
      {"F2 type 1", SystemType::kType1, true, 0, 0, 0, 5, 5},
      {"F4 type 1", SystemType::kType1, false, 0, 0, 5, 5, 0},
      {"F2 type 2", SystemType::kType2, true, 5, 5, -1, 5, 5},  // anchor: the present clock value
      {"F4 type 2", SystemType::kType2, false, 5, 5, 5, 0, 0},
  };
  for (const BookingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.system_type = c.type;
    s.records.measurement_start = 100.0;
    s.records.measurement_end = 200.0;
    s.records.adjustment_anchor = 300.0;
    s.records.accumulated_adjustment = 400.0;
    s.records.last_adjustment = 500.0;
    s.display_offset = 5.0;
    if (c.counted) {
      EXPECT_EQ(adjust_and_count(s, s.display_offset).outcome, AdjustmentOutcome::kClocksSet);
    } else {
      EXPECT_EQ(adjust_uncounted(s, s.display_offset).outcome, AdjustmentOutcome::kClocksSet);
    }
    EXPECT_EQ(s.records.measurement_start, 100.0 + c.start);
    EXPECT_EQ(s.records.measurement_end, 200.0 + c.end);
    if (c.anchor < 0) {
      EXPECT_NEAR(s.records.adjustment_anchor, clock_value_now(pc), 0.06);
    } else {
      EXPECT_EQ(s.records.adjustment_anchor, 300.0 + c.anchor);
    }
    EXPECT_EQ(s.records.accumulated_adjustment, 400.0 + c.accumulated);
    EXPECT_EQ(s.records.last_adjustment, c.counted ? c.last : 500.0);
    EXPECT_EQ(s.display_offset, 0.0);
    EXPECT_NEAR(pc.dos_error(), 5.0, 0.06);
  }
}

}  // namespace
}  // namespace tks

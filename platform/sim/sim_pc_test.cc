// The state file shared between processes, the two flows of time, and finding the PC.
#include "platform/sim/sim_pc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_test_fixture.h"
#include "platform/test_clock_result.h"

namespace tks {
namespace {

using SimPcSharing = SimPcTest;

TEST_F(SimPcSharing, ASecondClockOnTheFileSeesEveryChange) {
  make_pc(at("2001-06-15 10:20:30"));
  SimClock a(path_);
  SimClock b(path_);
  EXPECT_EQ(b.read_dos_time().minute, 20);  // b has loaded the file once
  ASSERT_EQ(outcome_text(a.set_dos_time(8, 9, 10, 11)), "done");
  const DosTime t = b.read_dos_time();  // the tick that holds 08:09:10.11
  EXPECT_EQ((std::array<int, 4>{t.hour, t.minute, t.second, t.hundredths}), (std::array<int, 4>{8, 9, 10, 6}));
  SimPc tool(path_);  // as tkssim advance would, while both are running
  tool.advance(3600);
  EXPECT_EQ(a.read_dos_time().hour, 9);
  EXPECT_EQ(b.read_dos_time().hour, 9);
  b.pause(60);
  EXPECT_EQ(a.pc().true_time(), tool.true_time());
}

// Several processes changing the PC at once lose none of each other's changes.
TEST_F(SimPcSharing, ConcurrentPausesFromSeveralProcessesAllCount) {
  make_pc(at("2001-06-15 10:20:30"));
  const double start = SimPc(path_).true_time();
  constexpr int kProcesses = 4;
  constexpr int kPauses = 100;
  pid_t children[kProcesses];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        SimClock c(path_);
        for (int i = 0; i < kPauses; ++i) {
          c.pause(0.5);
          c.read_dos_time();
        }
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(SimPc(path_).true_time(), start + kProcesses * kPauses * 0.5);
}

TEST_F(SimPcSharing, AStateFileThatGoesAwayLeavesTheLastStateInForce) {
  make_pc(at("2001-06-15 10:20:30"));
  SimClock c(path_);
  std::filesystem::remove(path_);
  EXPECT_EQ(c.read_dos_time().minute, 20);
}

TEST_F(SimPcSharing, ADosSetThatCannotBeStoredIsRefusedWithTheReason) {
  make_pc(at("2001-06-15 10:20:30"));
  SimClock c(path_);
  std::filesystem::remove_all(dir_);  // nowhere to write the new state
  const ClockResult<> refused = c.set_dos_time(1, 2, 3, 4);
  EXPECT_EQ(refused.fault(), ClockFault::kFailed);
  EXPECT_NE(refused.reason().find("simulated PC"), std::string::npos) << outcome_text(refused);
  // an ordinary DOS refusal has no reason to give
  EXPECT_EQ(outcome_text(c.set_dos_time(25, 0, 0, 0)), "value refused");
}

TEST_F(SimPcSharing, ABrokenStateFileIsReportedWithItsPath) {
  std::ofstream(path_) << "time=frozen\n";
  try {
    SimPc pc(path_);
    FAIL() << "a broken file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
  }
}

// Real time with a host clock the test moves by hand.
TEST_F(SimPcSharing, RealTimeFollowsTheHostClockTimesTheSpeed) {
  SimNewOptions o = at("2001-06-15 10:20:30");
  o.time_flow = SimTimeFlow::kReal;
  o.speed = 60;
  make_pc(o);
  double host = kHostAtCreation;
  SimClock c(path_, [&host] { return host; });
  const double start = c.pc().true_time();
  host += 1.5;
  EXPECT_DOUBLE_EQ(c.pc().true_time(), start + 90);
  const DosTime t = c.read_dos_time();  // 10:22:00 less part of a tick
  EXPECT_NEAR(t.hour * 3600 + t.minute * 60 + t.second + t.hundredths / 100.0, 37320, 0.06);
  c.pc().advance(600);  // real time: the whole timeline is shifted
  EXPECT_DOUBLE_EQ(c.pc().true_time(), start + 690);
  host += 1;
  EXPECT_DOUBLE_EQ(c.pc().true_time(), start + 750);
}

// The same with the host's own clock, and a real pause that sleeps seconds / speed.
TEST_F(SimPcSharing, RealTimeRunsWithTheHostClock) {
  SimNewOptions o;  // the host's now
  o.time_flow = SimTimeFlow::kReal;
  o.speed = 20;
  SimPc::create(path_, make_sim_state(o, host_seconds_now()));
  SimClock c(path_);
  const double start = c.pc().true_time();
  EXPECT_NEAR(start, host_seconds_now(), 0.5);
  const auto host_start = std::chrono::steady_clock::now();
  c.pause(2.0);  // 0.1 s of host time
  const double slept = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
  const double moved = c.pc().true_time() - start;
  EXPECT_GE(slept, 0.095);
  EXPECT_LT(slept, 0.5);
  EXPECT_GE(moved, 2.0 - 0.02);
  EXPECT_NEAR(moved, slept * 20, 0.2);
  // Real time is not written to the file: pausing left it unchanged.
  EXPECT_EQ(SimPc(path_).state().true_utc, c.pc().state().true_utc);
}

TEST_F(SimPcSharing, MissingPcAsksForTkssimNew) {
  try {
    SimClock c(path_);
    FAIL() << "a PC that does not exist was opened";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("tkssim new"), std::string::npos) << message;
    EXPECT_NE(message.find(path_), std::string::npos) << message;
  }
}

// A PC kept in memory moves exactly as the same PC on a state file: every step is applied to both
// through the same calls, and the states must stay equal (the file keeps doubles exactly).
TEST_F(SimPcSharing, APcInMemoryMovesItsClocksLikeOneOnAFile) {
  SimNewOptions o = at("2001-06-15 10:20:30.25");
  o.dos_drift_ppm = 40;
  o.rtc_drift_ppm = -25;
  o.dos_offset = 0.5;
  make_pc(o);
  SimClock on_file(path_);
  SimClock in_memory(make_sim_state(o, kHostAtCreation));
  ASSERT_EQ(in_memory.pc().state(), on_file.pc().state());

  struct Step {
    const char* name;
    std::function<void(SimClock&)> apply;
  };
  const Step steps[] = {
      {"DOS time set", [](SimClock& c) { ASSERT_EQ(outcome_text(c.set_dos_time(23, 59, 58, 37)), "done"); }},
      {"DOS date set", [](SimClock& c) { ASSERT_EQ(outcome_text(c.set_dos_date(2003, 2, 28)), "done"); }},
      {"advance over midnight", [](SimClock& c) { c.pc().advance(3600.5); }},
      {"RTC time set",
       [](SimClock& c) {
         EXPECT_EQ(outcome_text(c.set_rtc_time({0x07, 0x08, 0x09, 0x02})), "done");
       }},
      {"RTC date set",
       [](SimClock& c) {
         EXPECT_EQ(outcome_text(c.set_rtc_date({0x20, 0x04, 0x02, 0x29})), "done");
       }},
      {"pause", [](SimClock& c) { c.pause(0.75); }},
      {"wait for the RTC", [](SimClock& c) { EXPECT_EQ(outcome_text(c.wait_rtc_update(3.0)), "done"); }},
      {"battery to DOS", [](SimClock& c) { c.pc().battery_to_dos(); }},
      {"boot", [](SimClock& c) { c.pc().boot(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply(on_file);
    step.apply(in_memory);
    ASSERT_EQ(in_memory.pc().state(), on_file.pc().state());
    EXPECT_EQ(in_memory.pc().true_time(), on_file.pc().true_time());
    const DosTime a = in_memory.read_dos_time(), b = on_file.read_dos_time();
    EXPECT_EQ((std::array<int, 4>{a.hour, a.minute, a.second, a.hundredths}),
              (std::array<int, 4>{b.hour, b.minute, b.second, b.hundredths}));
    EXPECT_EQ(in_memory.read_tick_count(), on_file.read_tick_count());
  }
  EXPECT_EQ(in_memory.pc().state().rtc_option, 0x02);
  EXPECT_EQ(bcd_decode(in_memory.read_rtc_date()->day), 29);
}

// The PC in memory needs no state file, and its changes and tones go to no file: nothing appears
// in the current directory (where a path of "" would put its files), and the PC on the file it
// was copied from never sees them.
TEST_F(SimPcSharing, APcInMemoryTouchesNoFile) {
  make_pc(at("2001-06-15 10:20:30"));
  const SimState on_file = SimPc(path_).state();
  const auto entries = [this] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files_before = entries();
  const std::filesystem::path previous_directory = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  {
    SimPc pc(on_file);
    EXPECT_TRUE(pc.in_memory());
    EXPECT_EQ(pc.path(), "");
    pc.advance(60);
    pc.battery_to_dos();
    pc.add_tone(440, 100);
    pc.add_tone(880, 25);
    EXPECT_EQ(pc.true_time(), on_file.true_utc + 60);
    EXPECT_EQ(pc.tones_text(), "440 100\n880 25\n");
  }
  std::filesystem::current_path(previous_directory);
  EXPECT_EQ(entries(), files_before);
  EXPECT_EQ(SimPc(path_).state(), on_file);
  EXPECT_EQ(SimPc(path_).tones_text(), "");
  // A change that throws leaves the state as it was, as on a file.
  SimNewOptions o = at("2001-06-15 10:20:30");
  o.rtc_present = false;
  SimPc without_rtc(make_sim_state(o, 0));
  const SimState before = without_rtc.state();
  EXPECT_THROW(without_rtc.boot(), std::runtime_error);
  EXPECT_EQ(without_rtc.state(), before);
}

// Restores the environment variables that sim_state_path looks at.
class SimStatePath : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TKS_SIM", "TKS"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) set(name, value ? value->c_str() : nullptr);
  }
  static void set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(SimStatePath, TksSimThenTheTksDirectoryThenTheCurrentDirectory) {
  struct Case {
    const char* tks_sim;
    const char* tks;
    const char* path;
  };
  const Case cases[] = {
      {"/a/pc.dat", "/b", "/a/pc.dat"}, {nullptr, "/b", "/b/tkssim.dat"}, {"", "  /b/  ", "/b/tkssim.dat"},
      {nullptr, "   ", "tkssim.dat"},   {nullptr, nullptr, "tkssim.dat"},
  };
  for (const Case& k : cases) {
    set("TKS_SIM", k.tks_sim);
    set("TKS", k.tks);
    EXPECT_EQ(sim_state_path(), k.path) << (k.tks_sim ? k.tks_sim : "-") << " " << (k.tks ? k.tks : "-");
  }
}

TEST_F(SimStatePath, MakeSimPlatformOpensThePcTheEnvironmentNames) {
  std::string d = (std::filesystem::temp_directory_path() / "tkssim_env.XXXXXX").string();
  ASSERT_NE(mkdtemp(d.data()), nullptr);
  set("TKS_SIM", nullptr);
  set("TKS", d.c_str());
  EXPECT_THROW(make_sim_platform(), PlatformError);
  SimNewOptions o;
  o.at_local = sim_local_seconds(1996, 11, 5, 14, 5, 3, 0);
  SimPc::create(d + "/tkssim.dat", make_sim_state(o, 0));
  const std::unique_ptr<Platform> platform = make_sim_platform();
  EXPECT_EQ(platform->clock->read_dos_date().year, 1996);
  platform->speaker->tone(440, 100);
  EXPECT_EQ(SimPc(d + "/tkssim.dat").tones_text(), "440 100\n");
  std::filesystem::remove_all(d);
}

}  // namespace
}  // namespace tks

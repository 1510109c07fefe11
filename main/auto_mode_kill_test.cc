// ticksmith A killed at any moment of its run, by SIGKILL and by SIGTERM, on a type-2 PC with an
// RTC whose data file asks for a correction of +86.4 s (a day at 1 s in 1000).
//
// Each trial starts a run on a fresh PC, kills it after a random delay spread over the length of
// a whole run, and looks at what it left: the data file is the old image or the new one, never a
// mix, and a new image never stands without the clock moved. Then one run goes to its end, and
// the clocks must have moved by the correction exactly once, however the first run ended. The one
// exception is a SIGKILL in the instant between the set of the RTC and the commit of the data
// file, which nothing can defer: the clock has moved but its booking has not, and the next run
// corrects again. SIGTERM waits there, so it never parts the clock from its booking; SIGKILL hits
// are counted, and must be rare.
//
// Where the kills land depends on the machine's speed and load; the verdict does not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/file_io.h"
#include "main/start.h"
#include "platform/clock_routines.h"
#include "platform/sim/sim_platform.h"

namespace tks {
namespace {

constexpr double kCorrection = 86.4;
constexpr double kDosAhead = 0.5;  // the DOS clock runs this far ahead of the RTC
constexpr int kTrials = 200;

// A fresh simulated PC in a directory of its own (type 2, an RTC, frozen time), with the data
// file of a measurement made a day ago: the next ticksmith A adds kCorrection.
class KillTrialPc {
 public:
  KillTrialPc() {
    char pattern[] = "/tmp/tks-kill-XXXXXX";
    directory = mkdtemp(pattern);
    state_path = directory + "/tkssim.dat";
    data_path = directory + "/" + kDataFileName;
    SimNewOptions o;
    o.at_local = sim_local_seconds(1998, 11, 5, 14, 5, 3, 25);
    o.dos_offset = kDosAhead;
    SimPc::create(state_path, make_sim_state(o, 0.0));

    create_data_file(data_path, true);
    PersistentState state;
    load_data_file(data_path, state);
    SimClock clock(state_path);
    state.system_type = SystemType::kType2;
    state.adjustment_factor = 1000.0;
    state.adjustment_anchor = read_clock_value(clock) - kSecondsPerDay;
    state.dos_ahead_of_rtc = kDosAhead;
    store_data_file(data_path, state);
    old_image = read_whole_file(data_path);
    old_anchor = state.adjustment_anchor;
  }
  ~KillTrialPc() { std::filesystem::remove_all(directory); }
  KillTrialPc(const KillTrialPc&) = delete;
  KillTrialPc& operator=(const KillTrialPc&) = delete;

  std::string data_file() const { return read_whole_file(data_path); }
  double stored_anchor() const { return DataFileImage(data_file()).get_float(record::kAdjustmentAnchor); }

  std::string directory;
  std::string state_path;
  std::string data_path;
  std::string old_image;
  double old_anchor = 0.0;
};

// Seconds each clock is ahead of true local standard time, the DOS clock as it shows.
struct ClockErrors {
  double dos = 0.0;
  double rtc = 0.0;
};

ClockErrors clock_errors(const KillTrialPc& pc) {
  SimPc sim(pc.state_path);
  const SimState& s = sim.state();
  const double t = sim.true_time();
  const double local = t + s.zone_hours * 3600.0;
  return {sim_dos_shown(s, t) - local, sim_clock_reading(s.rtc, t) - local};
}

// ticksmith A in a child process, as cron would start it on the PC (the report to /dev/null).
pid_t start_auto_run(const KillTrialPc& pc) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  setenv("TKS", pc.directory.c_str(), 1);
  setenv("TKS_CLOCK", "sim", 1);
  setenv("TKS_SIM", pc.state_path.c_str(), 1);
  unsetenv("TKS_LOCK_FD");
  unsetenv("TKS_LOCK_WAIT");
  // Whatever the test runner set up, a termination signal must end the run as it would end one
  // started by cron.
  signal(SIGTERM, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  _exit(run_ticksmith("A", [](Session&) { return 99; }));
}

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool ended_with_status(int wait_status, int exit_status) {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == exit_status;
}

bool temporary_file_left(const KillTrialPc& pc) {
  const std::string prefix = std::string(kDataFileName) + ".tmp";
  for (const auto& entry : std::filesystem::directory_iterator(pc.directory)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A few whole runs: how long one takes (the median, in seconds), and the data file it leaves.
// The PC's time is frozen, so every run from the same start ends with the same file.
double measure_whole_run(std::string& new_image) {
  std::vector<double> seconds;
  for (int i = 0; i < 5; ++i) {
    KillTrialPc pc;
    const auto start = std::chrono::steady_clock::now();
    const int status = wait_for(start_auto_run(pc));
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(ended_with_status(status, kExitDone)) << "status " << status;
    const std::string image = pc.data_file();
    if (i == 0) new_image = image;
    EXPECT_EQ(image, new_image) << "run " << i << " left another data file";
    EXPECT_NE(image, pc.old_image);
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

struct Tally {
  int trials = 0;
  int killed = 0;  // the signal ended the run (the others had finished first)
  int set_instant_hits = 0;
};

TEST(AutoModeKill, AKilledRunLeavesTheClockAndItsBookingTogether) {
  std::string new_image;
  const double run_seconds = measure_whole_run(new_image);
  ASSERT_FALSE(HasFailure());

  std::mt19937 random(20261223);
  std::uniform_real_distribution<double> delay(0.0, run_seconds * 1.25);
  Tally by_kill = {}, by_term = {};
  for (int trial = 0; trial < kTrials; ++trial) {
    const int kill_signal = trial % 2 == 0 ? SIGKILL : SIGTERM;
    Tally& tally = kill_signal == SIGKILL ? by_kill : by_term;
    SCOPED_TRACE(testing::Message() << "trial " << trial << (kill_signal == SIGKILL ? " (SIGKILL)" : " (SIGTERM)"));
    KillTrialPc pc;
    const ClockErrors before = clock_errors(pc);

    const pid_t child = start_auto_run(pc);
    ASSERT_GT(child, 0);
    sleep_seconds(delay(random));
    kill(child, kill_signal);
    const int status = wait_for(child);
    ++tally.trials;
    if (WIFSIGNALED(status)) ++tally.killed;

    // What the killed run left: one whole image, and a booking only with the clock moved.
    const std::string left = pc.data_file();
    ASSERT_TRUE(left == pc.old_image || left == new_image) << "a data file of " << left.size() << " bytes that is "
                                                           << "neither the old nor the new image";
    const double rtc_moved = clock_errors(pc).rtc - before.rtc;
    const bool booked = pc.stored_anchor() != pc.old_anchor;
    const bool hit = !booked && std::fabs(rtc_moved - kCorrection) <= 1.0;
    if (booked) {
      EXPECT_NEAR(rtc_moved, kCorrection, 1.0) << "the correction was booked, but the RTC did not move by it";
    } else {
      EXPECT_TRUE(hit || std::fabs(rtc_moved) < 0.5) << "the RTC moved by " << rtc_moved;
    }
    if (hit) ++tally.set_instant_hits;

    // The next run finishes whatever was left and corrects what is still to correct.
    const int good = wait_for(start_auto_run(pc));
    EXPECT_TRUE(ended_with_status(good, kExitDone)) << "status " << good;
    EXPECT_FALSE(temporary_file_left(pc));
    EXPECT_NE(pc.stored_anchor(), pc.old_anchor);
    if (hit) continue;  // corrected twice: the one thing a kill at the set instant can do
    const ClockErrors after = clock_errors(pc);
    EXPECT_NEAR(after.rtc - before.rtc, kCorrection, 1.0);
    EXPECT_NEAR(after.dos - before.dos, kCorrection, 1 / kTicksPerSecond + 0.005);
    if (HasFailure()) break;
  }

  std::printf(
      "[ KILLS    ] %d SIGKILL trials: %d killed, %d at the set instant; %d SIGTERM trials: %d killed, %d at "
      "the set instant (a whole run %.1f ms)\n",
      by_kill.trials, by_kill.killed, by_kill.set_instant_hits, by_term.trials, by_term.killed,
      by_term.set_instant_hits, run_seconds * 1000);
  RecordProperty("sigkill_trials", by_kill.trials);
  RecordProperty("sigkill_killed", by_kill.killed);
  RecordProperty("sigkill_set_instant_hits", by_kill.set_instant_hits);
  RecordProperty("sigterm_trials", by_term.trials);
  RecordProperty("sigterm_killed", by_term.killed);
  EXPECT_EQ(by_term.set_instant_hits, 0) << "a SIGTERM parted the clock from its booking";
  EXPECT_LT(by_kill.set_instant_hits * 2, by_kill.trials) << "the instant between set and commit is not short";
}

}  // namespace
}  // namespace tks

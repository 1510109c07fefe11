// A clock correction killed at any moment of its run, on a type-2 PC with an RTC whose data file
// asks for a correction of +86.4 s (a day at 1 s in 1000), with history recording on: ticksmith A,
// and the interactive program's F2 and F4 (the interactive entry makes the one correction and
// returns), each by SIGKILL and by the signals that end a run (SIGTERM, SIGINT, SIGHUP).
//
// Each trial starts a run on a fresh PC, kills it after a random delay spread over the length of
// a whole run, and looks at what it left: the data file is the old image or the new one, never a
// mix; a new image never stands without the clock moved; and a booked correction has its history
// line, and in Auto mode the report's last line, unless standard error says what was not done
// and the status is not 0. Then one ticksmith A goes to its end: it must find everything in order
// and add its own history line. After ticksmith A killed, the clocks must have moved by the
// correction exactly once, however the first run ended.
//
// The signals that end a run wait from the first set until the change is logged (and told), so
// they never part the clock from its booking or a booking from its history line. SIGKILL cannot
// wait: a kill in the instant between the set of the RTC and the commit of the data file moves
// the clock without its booking (the next run corrects again), and one between the commit and the
// history line leaves a booking without its line. Both are counted; the first must be rare.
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
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/file_io.h"
#include "main/adjustment.h"
#include "main/notices.h"
#include "main/start.h"
#include "platform/clock_routines.h"
#include "platform/sim/sim_platform.h"

namespace tks {
namespace {

constexpr double kCorrection = 86.4;
constexpr double kDosAhead = 0.5;  // the DOS clock runs this far ahead of the RTC
// The last line of Auto mode's report of a correction.
constexpr const char* kReportLastLine = "The amount of system clock adjustment was";

// A fresh simulated PC in a directory of its own (type 2, an RTC, frozen time), with the data
// file of a measurement made a day ago and history recording on: the next ticksmith A adds
// kCorrection.
class KillTrialPc {
 public:
  KillTrialPc() {
    char pattern[] = "/tmp/tks-kill-XXXXXX";
    directory = mkdtemp(pattern);
    state_path = directory + "/tkssim.dat";
    data_path = directory + "/" + kDataFileName;
    history_path = directory + "/history.tks";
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
    state.history_enabled = true;
    store_data_file(data_path, state);
    old_image = read_whole_file(data_path);
    old_anchor = state.adjustment_anchor;
  }
  ~KillTrialPc() { std::filesystem::remove_all(directory); }
  KillTrialPc(const KillTrialPc&) = delete;
  KillTrialPc& operator=(const KillTrialPc&) = delete;

  std::string data_file() const { return read_whole_file(data_path); }
  double stored_anchor() const { return DataFileImage(data_file()).get_float(record::kAdjustmentAnchor); }
  int history_lines() const {
    std::string text;
    try {
      text = read_whole_file(history_path);
    } catch (const FileError&) {
      return 0;
    }
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // What the last run wrote on standard output and standard error.
  std::string output() const { return text_of(directory + "/out.txt"); }
  std::string errors() const { return text_of(directory + "/err.txt"); }

  std::string directory;
  std::string state_path;
  std::string data_path;
  std::string history_path;
  std::string old_image;
  double old_anchor = 0.0;

 private:
  static std::string text_of(const std::string& path) {
    try {
      return read_whole_file(path);
    } catch (const FileError&) {
      return "";
    }
  }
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

// The runs a trial kills: ticksmith A, or the interactive program making one correction by a key.
enum class Run { kAuto, kF2, kF4 };

// The interactive entry of a run that presses one correction key with the offset kCorrection and
// returns, as the main loop would go on to the next key.
int one_correction_key(Session& s, Run run) {
  s.history_label = run == Run::kF2 ? "F2" : "F4";
  tell_adjustment(s, run == Run::kF2 ? adjust_and_count(s, kCorrection) : adjust_uncounted(s, kCorrection));
  return s.something_not_done ? kExitPartlyDone : kExitDone;
}

// The run in a child process, as cron or a terminal would start it on the PC, its standard output
// and error to files.
pid_t start_run(const KillTrialPc& pc, Run run) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  setenv("TKS", pc.directory.c_str(), 1);
  setenv("TKS_CLOCK", "sim", 1);
  setenv("TKS_SIM", pc.state_path.c_str(), 1);
  unsetenv("TKS_LOCK_FD");
  unsetenv("TKS_LOCK_WAIT");
  // Whatever the test runner set up, a termination signal must end the run as it would end one
  // started by cron or from a shell.
  sigset_t unblock = {};
  sigemptyset(&unblock);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    signal(signal_number, SIG_DFL);
    sigaddset(&unblock, signal_number);
  }
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  const int out = open((pc.directory + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open((pc.directory + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out >= 0) dup2(out, STDOUT_FILENO);
  if (err >= 0) dup2(err, STDERR_FILENO);
  if (run == Run::kAuto) _exit(run_ticksmith("A", [](Session&) { return 99; }));
  _exit(run_ticksmith("", [run](Session& s) { return one_correction_key(s, run); }));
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
double measure_whole_run(Run run, std::string& new_image) {
  std::vector<double> seconds;
  for (int i = 0; i < 5; ++i) {
    KillTrialPc pc;
    const auto start = std::chrono::steady_clock::now();
    const int status = wait_for(start_run(pc, run));
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(ended_with_status(status, kExitDone)) << "status " << status << ": " << pc.errors();
    const std::string image = pc.data_file();
    if (i == 0) new_image = image;
    EXPECT_EQ(image, new_image) << "run " << i << " left another data file";
    EXPECT_NE(image, pc.old_image);
    EXPECT_EQ(pc.history_lines(), 1);
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

struct KillCase {
  const char* name;
  Run run;
  int signal;
  int trials;
};

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return std::to_string(signal_number);
  }
}

struct Tally {
  int trials = 0;
  int killed = 0;            // the signal ended the run (the others had finished first)
  int booked = 0;            // the killed run had booked its correction
  int set_instant_hits = 0;  // the clock moved, its booking did not
  int without_line = 0;      // booked, with no history line and no word of it
  int without_report = 0;    // booked and logged, with no report's last line and no word of it
  int told_not_done = 0;     // booked without its line or report, said on standard error
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class ClockChangeKill : public testing::TestWithParam<KillCase> {};

TEST_P(ClockChangeKill, LeavesTheClockItsBookingAndItsHistoryLineTogether) {
  const KillCase& c = GetParam();
  const bool can_wait = c.signal != SIGKILL;
  std::string new_image;
  const double run_seconds = measure_whole_run(c.run, new_image);
  ASSERT_FALSE(HasFailure());

  std::mt19937 random(20261223u + static_cast<unsigned>(c.signal) * 7u + static_cast<unsigned>(c.run));
  std::uniform_real_distribution<double> delay(0.0, run_seconds * 1.25);
  Tally tally;
  for (int trial = 0; trial < c.trials; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    KillTrialPc pc;
    const ClockErrors before = clock_errors(pc);

    const pid_t child = start_run(pc, c.run);
    ASSERT_GT(child, 0);
    sleep_seconds(delay(random));
    kill(child, c.signal);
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
    const int lines = pc.history_lines();
    if (booked) {
      ++tally.booked;
      EXPECT_NEAR(rtc_moved, kCorrection, 1.0) << "the correction was booked, but the RTC did not move by it";
      EXPECT_LE(lines, 1);
      const bool told = c.run != Run::kAuto || pc.output().find(kReportLastLine) != std::string::npos;
      if (lines != 1 || !told) {
        // Standard error must say what was not done, and the status must not be 0.
        const bool said = !pc.errors().empty() && status != 0 && !ended_with_status(status, kExitDone);
        if (said) {
          ++tally.told_not_done;
        } else {
          ++(lines == 1 ? tally.without_report : tally.without_line);
          if (can_wait) {
            ADD_FAILURE() << "a booked correction with " << lines << " history lines and "
                          << (told ? "its report" : "no report's last line") << ", status " << status
                          << ", standard error [" << pc.errors() << "]";
          }
        }
      }
    } else {
      EXPECT_TRUE(hit || std::fabs(rtc_moved) < 0.5) << "the RTC moved by " << rtc_moved;
      EXPECT_EQ(lines, 0) << "a history line of a correction that was not booked";
    }
    if (hit) ++tally.set_instant_hits;

    // The next run finishes whatever was left, corrects what is still to correct and logs it.
    const int good = wait_for(start_run(pc, Run::kAuto));
    EXPECT_TRUE(ended_with_status(good, kExitDone)) << "status " << good << ": " << pc.errors();
    EXPECT_FALSE(temporary_file_left(pc));
    EXPECT_NE(pc.stored_anchor(), pc.old_anchor);
    EXPECT_EQ(pc.history_lines(), lines + 1);
    if (c.run == Run::kAuto && !hit) {
      // Corrected once (a hit is corrected twice: the one thing a kill at the set instant can do).
      const ClockErrors after = clock_errors(pc);
      EXPECT_NEAR(after.rtc - before.rtc, kCorrection, 1.0);
      EXPECT_NEAR(after.dos - before.dos, kCorrection, 1 / kTicksPerSecond + 0.005);
    }
    if (HasFailure()) break;
  }

  std::printf(
      "[ KILLS    ] %s by %s: %d trials, %d killed, %d booked; %d at the set instant, %d bookings without a "
      "history line, %d without the report's last line, %d told on standard error (a whole run %.1f ms)\n",
      c.name, signal_name(c.signal).c_str(), tally.trials, tally.killed, tally.booked, tally.set_instant_hits,
      tally.without_line, tally.without_report, tally.told_not_done, run_seconds * 1000);
  RecordProperty("trials", tally.trials);
  RecordProperty("killed", tally.killed);
  RecordProperty("booked", tally.booked);
  RecordProperty("set_instant_hits", tally.set_instant_hits);
  RecordProperty("bookings_without_line", tally.without_line);
  RecordProperty("bookings_without_report", tally.without_report);
  if (can_wait) {
    EXPECT_EQ(tally.set_instant_hits, 0) << "a signal that can wait parted the clock from its booking";
  } else {
    EXPECT_LT(tally.set_instant_hits * 2, tally.trials) << "the instant between set and commit is not short";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClockChangeKill,
    testing::Values(KillCase{"AutoSigkill", Run::kAuto, SIGKILL, 100},
                    KillCase{"AutoSigterm", Run::kAuto, SIGTERM, 150}, KillCase{"AutoSigint", Run::kAuto, SIGINT, 50},
                    KillCase{"AutoSighup", Run::kAuto, SIGHUP, 50}, KillCase{"F2Sigterm", Run::kF2, SIGTERM, 60},
                    KillCase{"F2Sighup", Run::kF2, SIGHUP, 60}, KillCase{"F2Sigint", Run::kF2, SIGINT, 60},
                    KillCase{"F4Sigterm", Run::kF4, SIGTERM, 60}, KillCase{"F4Sigkill", Run::kF4, SIGKILL, 60}),
    [](const testing::TestParamInfo<KillCase>& kill_case) { return std::string(kill_case.param.name); });

}  // namespace
}  // namespace tks

// A soak of the unattended correction: DAYS simulated days (default 10,000, some 27 years) on a
// simulated PC whose RTC gains 100 ppm (8.64 s a day), with a type-2 data file that already holds
// the adjustment factor of exactly that rate and history recording on. Every day true time moves
// on one day and the program runs once as "ticksmith A" would (the whole start sequence, the
// correction and the store, built from the environment as the binary builds it); every
// VIEW_EVERY days the user opens the history log in the viewer, which moves an over-long log
// aside to history.old.
//
//   tks_soak [--days N] [--view-every N]
//
// Prints its figures and exits 1 when a check failed. What it checks:
// - every run exits 0 and leaves a data file of 512 bytes whose bytes outside the six records an
//   automatic correction books (1, 2, 4, 5, 9, 18) are the ones it started with;
// - the type-2 bookkeeping of each run: measurement_start, measurement_end and
//   accumulated_adjustment each grow by exactly the amount applied (last_adjustment),
//   adjustment_anchor is the corrected clock's reading at the end of the run, the carried
//   fraction stays in [0, 1), and the RTC's whole-second moves plus the carried fraction add up to
//   the amounts applied;
// - each run appends exactly one CR LF line, labelled "Auto", dated the day the clock was set to;
//   after each viewing the log holds at most the 1501 lines the viewer's store takes, a rotation
//   moves it aside whole, and at the end history.old followed by history.tks is every line
//   written, in order, one per clock change;
// - the residual error of the corrected clocks stays within a bound computed from the run (see
//   accuracy_bound below).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/console.h"
#include "common/data_file.h"
#include "common/file_io.h"
#include "common/keys.h"
#include "common/screen.h"
#include "common/scripted_keyboard.h"
#include "main/history_log.h"
#include "main/session.h"
#include "main/start.h"
#include "main/text_viewer.h"
#include "platform/platform.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_state.h"

namespace tks {
namespace {

constexpr double kRtcDriftPpm = 100.0;
constexpr double kDosDriftPpm = -37.0;  // the DOS clock is reset from the RTC at every start
constexpr double kZoneHours = -5.0;
// The lines the viewer's store takes; a longer log is moved aside when it is viewed.
constexpr size_t kViewerStoreLines = 1501;
// Between the two reads of the DOS clock that bound a correction, read_clock_value gives the
// time of day as a 32-bit float: near the end of a day its step is 1/128 s.
constexpr double kClockValueReadStep = 1.0 / 128.0;

struct Options {
  int days = 10000;
  int view_every = 7;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--days" || arg == "--view-every") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value < 1) return false;
      (arg == "--days" ? o.days : o.view_every) = value;
    } else {
      return false;
    }
  }
  return true;
}

// The first few failures in full, and how many there were.
class Checks {
 public:
  void expect(bool ok, int day, const std::string& what) {
    if (ok) return;
    if (++failures_ <= 10) std::printf("FAIL day %d: %s\n", day, what.c_str());
  }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string read_file_or_empty(const std::string& path) {
  try {
    return read_whole_file(path);
  } catch (const FileError&) {
    return "";
  }
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

size_t count_lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

std::string joined(const std::vector<std::string>& lines, size_t first, size_t end) {
  std::string text;
  for (size_t i = first; i < end; ++i) text += lines[i];
  return text;
}

// The bytes of the records an automatic correction on type 2 may change, zeroed, so that the rest
// of the image can be compared with the one the soak started from.
std::string without_booked_records(std::string bytes) {
  for (const int r : {record::kMeasurementStart, record::kMeasurementEnd, record::kAdjustmentAnchor,
                      record::kAccumulatedAdjustment, record::kDosAheadOfRtc, record::kLastAdjustment}) {
    const size_t at = static_cast<size_t>(r - 1) * kRecordSize;
    if (bytes.size() >= at + kRecordSize) std::memset(bytes.data() + at, 0, kRecordSize);
  }
  return bytes;
}

// The history line's date field for a date: D(year) "-" D(month) "-" D(day), each number with
// its leading blank.
std::string history_date_field(const ClockFields& f) {
  return " " + std::to_string(f.year) + "- " + std::to_string(f.month) + "- " + std::to_string(f.day);
}

// Runs the program once in Auto mode with its standard output thrown away. The interactive entry
// must never be reached.
int run_auto_mode(bool& reached_interactive) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  const int status = run_ticksmith("A", [&](Session&) {
    reached_interactive = true;
    return 2;
  });
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return status;
}

// The residual error's bound. A correction covers the clock's running from the reading taken at
// the end of the previous run (adjustment_anchor) to the reading taken before the clocks are set;
// what the RTC drifts in between those two reads of one run (its waits for an RTC second, the
// timer ticks before the DOS clock is derived from it) no correction counts. So the error may
// grow by the drift rate times the true time spent in the runs. On top of that, at any moment:
// the DOS clock moves in 55 ms timer ticks and is derived from the RTC 7-8 ticks (0.38-0.44 s)
// after its second began while the carried fraction is raised by 0.40 s, so it can stand up to
// 0.04 s behind the fraction it should carry; each correction is computed from two float reads
// of the time of day; and the carried fraction is kept to the hundredth when the DOS clock is set.
double accuracy_bound(double drift_rate, double seconds_in_runs) {
  const double tick = 1.0 / 18.2065;
  const double late_derivation = 8 * tick - 0.40;
  return std::fabs(drift_rate) * seconds_in_runs + tick + late_derivation + 2 * kClockValueReadStep + 0.01;
}

int soak(const Options& o) {
  // The soak is about the program's arithmetic and files, not the disk: a memory file system
  // makes its tens of thousands of flushed stores quick.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if ((tmp == nullptr || *tmp == '\0') && ::access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
  std::string pattern = base + "/tks-soak-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("tks_soak: mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string sim_path = dir + "/tkssim.dat";
  ::setenv("TKS", dir.c_str(), 1);
  ::setenv("TKS_CLOCK", "sim", 1);
  ::setenv("TKS_SIM", sim_path.c_str(), 1);
  const std::string data_path = dir + "/tksdata.dat";
  const std::string history_path = dir + "/history.tks";
  const std::string old_path = old_history_path(history_path);

  // 1998-11-05 03:00 local standard time, every clock right.
  SimNewOptions pc_options;
  pc_options.at_local = sim_local_seconds(1998, 11, 5, 3, 0, 0, 0);
  pc_options.zone_hours = kZoneHours;
  pc_options.rtc_drift_ppm = kRtcDriftPpm;
  pc_options.dos_drift_ppm = kDosDriftPpm;
  SimPc::create(sim_path, make_sim_state(pc_options, 0.0));
  SimPc pc(sim_path);
  const double rate = kRtcDriftPpm * 1e-6;
  const double true_start = pc.true_time();
  const double rtc_start = sim_clock_reading(pc.state().rtc, true_start);
  auto local_true = [&](double t) { return t + kZoneHours * 3600.0; };
  auto dos_clock_value = [&](double t) {
    return sim_dos_shown(pc.state(), t) + static_cast<double>(kDayNumberUnixEpoch) * kSecondsPerDay;
  };

  // The data file as F5 leaves it on type 2 with the factor of the RTC's rate: a clock that gains
  // r runs (1 + r) s of its own for r s of gain, so it needs one second back every (1 + r) / r s.
  const double factor = -(1.0 + rate) / rate;
  create_data_file(data_path, true);
  {
    PersistentState state;
    load_data_file(data_path, state);
    const double now = dos_clock_value(true_start);
    state.adjustment_factor = factor;
    state.measurement_start = now;
    state.measurement_end = 0;
    state.adjustment_anchor = now;
    state.accumulated_adjustment = 0;
    state.history_enabled = true;
    store_data_file(data_path, state);
  }
  const std::string fixed_bytes = without_booked_records(read_whole_file(data_path));
  PersistentState before;
  load_data_file(data_path, before);

  // The viewer's session: the user looking at the log from the Utilities menu.
  std::unique_ptr<Platform> viewer_platform = make_platform();
  Screen viewer_screen;
  ScriptedKeyboard viewer_keys;
  Console viewer_console(viewer_screen, viewer_keys, nullptr);
  Session viewer(*viewer_platform, viewer_console);
  set_file_paths(viewer, dir.c_str());

  Checks checks;
  std::vector<std::string> written;  // every history line, in the order written
  size_t first_in_log = 0;           // index in `written` of history.tks's first line
  size_t log_bytes = 0;
  size_t max_lines_after_view = 0, max_lines_between = 0;
  int rotations = 0;
  double seconds_in_runs = 0, sum_amounts = 0;
  double first_carried_error = 0, last_carried_error = 0;
  double max_dos_error = 0, max_rtc_error = 0, max_carried_error = 0, max_relation_drift = 0, max_rtc_sum_gap = 0;
  double min_amount = 1e9, max_amount = -1e9;
  const double start_difference = before.measurement_start - before.accumulated_adjustment;
  double last_anchor = before.adjustment_anchor;

  const auto wall_start = std::chrono::steady_clock::now();
  for (int day = 1; day <= o.days; ++day) {
    pc.advance(kSecondsPerDay);
    const double t_before = pc.true_time();

    bool reached_interactive = false;
    const int status = run_auto_mode(reached_interactive);
    checks.expect(status == 0, day, "ticksmith A exited " + std::to_string(status));
    checks.expect(!reached_interactive, day, "Auto mode went on to the interactive program");
    const double t_after = pc.true_time();
    seconds_in_runs += t_after - t_before;

    // The data file.
    const std::string bytes = read_file_or_empty(data_path);
    checks.expect(bytes.size() == 512, day, "data file is " + std::to_string(bytes.size()) + " bytes");
    checks.expect(without_booked_records(bytes) == fixed_bytes, day, "a record outside the correction changed");
    PersistentState after;
    load_data_image(DataFileImage(bytes), after);
    const double amount = after.last_adjustment;
    checks.expect(after.measurement_start == before.measurement_start + amount, day,
                  "measurement_start did not move by the amount");
    checks.expect(after.measurement_end == before.measurement_end + amount, day,
                  "measurement_end did not move by the amount");
    checks.expect(after.accumulated_adjustment == before.accumulated_adjustment + amount, day,
                  "accumulated_adjustment did not grow by the amount");
    // The anchor is the corrected clock at the instant the amount was computed: the run's waits
    // for the RTC come after it, so it lies up to those seconds before the clock's reading now.
    const double run_after_anchor = dos_clock_value(t_after) - after.adjustment_anchor;
    checks.expect(run_after_anchor >= -kClockValueReadStep && run_after_anchor <= 4.0, day,
                  "adjustment_anchor is not the corrected clock when the amount was computed");
    checks.expect(after.dos_ahead_of_rtc >= 0 && after.dos_ahead_of_rtc < 1, day,
                  format("carried fraction %.6f outside [0, 1)", after.dos_ahead_of_rtc));
    // The interval the correction covered is the clock's own running since the last one: a day of
    // true time and whatever the runs took, at the RTC's rate.
    // The anchor moved by that running, the amount, and what the clock ran while it was set.
    const double covered = amount * factor;
    const double anchor_moved = after.adjustment_anchor - last_anchor;
    checks.expect(std::fabs(covered - (anchor_moved - amount)) < 3.0, day,
                  format("the correction covered %.3f s of running", covered));
    max_relation_drift = std::max(
        max_relation_drift, std::fabs((after.measurement_start - after.accumulated_adjustment) - start_difference));
    last_anchor = after.adjustment_anchor;
    sum_amounts += amount;
    min_amount = std::min(min_amount, amount);
    max_amount = std::max(max_amount, amount);

    // The clocks: the RTC's moves (its reading less where it would be uncorrected) and the carried
    // fraction together are the amounts asked for.
    const double rtc_now = sim_clock_reading(pc.state().rtc, t_after);
    const double rtc_moves = rtc_now - (rtc_start + (t_after - true_start) * (1 + rate));
    max_rtc_sum_gap = std::max(max_rtc_sum_gap, std::fabs(rtc_moves + after.dos_ahead_of_rtc - sum_amounts));
    const double dos_error = sim_dos_shown(pc.state(), t_after) - local_true(t_after);
    const double rtc_error = rtc_now - local_true(t_after);
    if (std::fabs(dos_error) > std::fabs(max_dos_error)) max_dos_error = dos_error;
    if (std::fabs(rtc_error) > std::fabs(max_rtc_error)) max_rtc_error = rtc_error;
    // The RTC keeps whole seconds; with the fraction it carries it should be as right as the DOS
    // clock derived from it.
    const double carried_error = rtc_error + after.dos_ahead_of_rtc;
    if (std::fabs(carried_error) > std::fabs(max_carried_error)) max_carried_error = carried_error;
    if (day == 1) first_carried_error = carried_error;
    last_carried_error = carried_error;
    before = after;

    // The history line this run appended.
    const std::string log = read_file_or_empty(history_path);
    checks.expect(log.size() > log_bytes, day, "no history line written");
    if (log.size() > log_bytes) {
      const std::string line = log.substr(log_bytes);
      const ClockFields set_to = split_clock_value(after.adjustment_anchor);
      const bool one_line = count_lines(line) == 1 && line.size() > 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
      checks.expect(one_line && line.compare(line.size() - 6, 6, "Auto\r\n") == 0, day,
                    "history line is not one CR LF line labelled Auto: [" + line + "]");
      checks.expect(line.rfind(history_date_field(set_to) + " ", 0) == 0, day,
                    "history line not dated the day the clock was set to: [" + line + "]");
      written.push_back(line);
      log_bytes = log.size();
    }
    max_lines_between = std::max(max_lines_between, written.size() - first_in_log);

    // The user looks at the history log now and then: the viewer shows its last page, or finds it
    // too long, says so and moves it aside.
    if (day % o.view_every == 0) {
      const size_t lines = written.size() - first_in_log;
      viewer_keys.press(key::kEsc);  // leaves the page, or answers the too-long message
      view_text_file(viewer, viewer.history_file_path);
      checks.expect(viewer_keys.empty(), day, "the viewer did not take its key");
      if (lines > kViewerStoreLines) {
        ++rotations;
        checks.expect(!exists(history_path), day, "an over-long history.tks was not moved aside");
        bool said_so = false;
        for (int row = 1; row <= kScreenRows; ++row) {
          said_so =
              said_so || viewer_screen.row_text(row).find("History file is too long to display.") != std::string::npos;
        }
        checks.expect(said_so, day, "the viewer did not say the log is too long");
        checks.expect(read_file_or_empty(old_path) == joined(written, 0, written.size()), day,
                      "history.old does not hold every line rotated out, in order");
        first_in_log = written.size();
        log_bytes = 0;
      } else {
        checks.expect(read_file_or_empty(history_path) == joined(written, first_in_log, written.size()), day,
                      "viewing changed a history log that fits");
      }
      max_lines_after_view = std::max(max_lines_after_view, written.size() - first_in_log);
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  // Nothing lost: the archive and the log are every line written, one per clock change.
  const std::string old_text = read_file_or_empty(old_path), log_text = read_file_or_empty(history_path);
  checks.expect(old_text + log_text == joined(written, 0, written.size()), o.days,
                "history.old + history.tks is not every line written, in order");
  const size_t old_lines = count_lines(old_text), log_lines = count_lines(log_text);
  checks.expect(old_lines + log_lines == static_cast<size_t>(o.days), o.days, "not one history line per clock change");

  const double t_end = pc.true_time();
  const double dos_final = sim_dos_shown(pc.state(), t_end) - local_true(t_end);
  const double rtc_final = sim_clock_reading(pc.state().rtc, t_end) - local_true(t_end);
  const double uncorrected = rtc_start + (t_end - true_start) * (1 + rate) - local_true(t_end);
  const double bound = accuracy_bound(rate, seconds_in_runs);
  checks.expect(std::fabs(max_dos_error) <= bound, o.days, format("DOS clock error reached %+.4f s", max_dos_error));
  checks.expect(std::fabs(max_carried_error) <= bound, o.days,
                format("RTC error with its carried fraction reached %+.4f s", max_carried_error));
  // Writing the RTC's seconds restarts its second, which had begun a moment before (on the
  // simulated PC the wait for a new second ends 1 us past its edge): each of the few writes of a
  // run loses that moment. Allow 10 us a run.
  checks.expect(max_rtc_sum_gap < o.days * 1e-5, o.days,
                format("RTC moves and carry differ from the amounts by %.6f s", max_rtc_sum_gap));
  // measurement_start (some 2e11) and accumulated_adjustment take the same amounts, but each
  // addition to measurement_start rounds to its last place: at most half of it a run.
  const double start_place = std::nextafter(before.measurement_start, 1e300) - before.measurement_start;
  checks.expect(max_relation_drift <= o.days * start_place / 2, o.days,
                format("measurement_start - accumulated_adjustment moved %.6f s", max_relation_drift));
  // F8 now, with nothing to add, would compute the factor again from the records alone.
  const double f8_factor = (dos_clock_value(t_end) - before.measurement_start) / before.accumulated_adjustment;

  std::printf(
      "soak: %d simulated days of ticksmith A, type 2, RTC %+g ppm, DOS %+g ppm, AF %.4f, history viewed every %d "
      "days\n",
      o.days, kRtcDriftPpm, kDosDriftPpm, factor, o.view_every);
  std::printf(
      "  time:      %.2f s wall in %s (%.3f ms a day: run in-process, checks, viewing); %.1f s of simulated time "
      "inside the runs\n",
      wall, base.c_str(), wall * 1000 / o.days, seconds_in_runs);
  std::printf("  runs:      exit status 0 and data file 512 bytes after every run: %s\n",
              checks.failures() == 0 ? "yes" : "see failures");
  std::printf(
      "  history:   %zu lines = %zu in history.old + %zu in history.tks, for %d clock changes; %d rotations by the "
      "viewer\n",
      old_lines + log_lines, old_lines, log_lines, o.days, rotations);
  std::printf(
      "             history.tks at most %zu lines after a viewing (the viewer holds %zu), %zu between viewings\n",
      max_lines_after_view, kViewerStoreLines, max_lines_between);
  std::printf(
      "  records:   amount a day %.4f to %.4f s, total %.3f s; measurement_start - accumulated_adjustment moved %.2e "
      "s\n",
      min_amount, max_amount, sum_amounts, max_relation_drift);
  std::printf(
      "             RTC whole-second moves + carried fraction - amounts: at most %.2e s; F8 now would give AF %.4f\n",
      max_rtc_sum_gap, f8_factor);
  std::printf("  accuracy:  DOS clock error after a run: worst %+.4f s, final %+.4f s (bound %.4f s)\n", max_dos_error,
              dos_final, bound);
  std::printf(
      "             RTC error worst %+.4f s, final %+.4f s (whole seconds); with its carried fraction worst %+.4f s\n",
      max_rtc_error, rtc_final, max_carried_error);
  std::printf("             uncorrected the RTC would be %+.1f s off\n", uncorrected);
  std::printf(
      "             growth of the error with its carried fraction: %.3f ms a run, the drift of %.3f s of running a run "
      "that no correction counts\n",
      (last_carried_error - first_carried_error) / o.days * 1000,
      (last_carried_error - first_carried_error) / o.days / rate);
  std::printf("  result:    %s\n",
              checks.failures() == 0 ? "PASS" : (std::to_string(checks.failures()) + " checks failed").c_str());

  std::filesystem::remove_all(dir);
  return checks.failures() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tks

int main(int argc, char** argv) {
  tks::Options options;
  if (!tks::parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: tks_soak [--days N] [--view-every N]\n");
    return 2;
  }
  try {
    return tks::soak(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tks_soak: %s\n", e.what());
    return 1;
  }
}

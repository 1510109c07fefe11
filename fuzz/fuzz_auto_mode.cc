// A whole unattended run (ticksmith A) on a simulated PC kept in memory, with any bytes as the data
// file: the load, the correction and the store are fuzzed together.
//
// The first kPcBytes bytes choose the PC: an RTC or none (running or stopped), the date and time
// (1980 to 2099, now and then a day around either end of it), the drifts and errors of its
// clocks, and whether the battery-clock command succeeds. Time is frozen, so every wait of the
// program completes at once. The rest of the input is the data file, written into a directory of
// this process's own before each run.
//
// After the run:
// - no clock adjustment made (exit status 1, a refused date, a file error): the data file holds
//   exactly its old bytes, and the RTC has not moved;
// - a clock adjustment made (0 or 2): every byte outside the records the main program owns is as
//   it was (a file shorter than those records grows to their end, with zeros), the records hold
//   what the run ended with, the clock that keeps the time moved by what was booked, and the RTC
//   moved only on a type-2 system and in whole seconds;
// - no temporary file of the store is left.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/calendar.h"
#include "common/console.h"
#include "common/data_file.h"
#include "common/file_io.h"
#include "common/keyboard.h"
#include "common/screen.h"
#include "common/text.h"
#include "common/time_mode.h"
#include "main/adjustment.h"
#include "main/session.h"
#include "main/start.h"
#include "platform/sim/sim_platform.h"

namespace tks {
namespace {

constexpr size_t kPcBytes = 8;
// Record 27 is the last one the main program writes.
constexpr size_t kOwnedEnd = 27 * kRecordSize;
// Clock readings are seconds since 1970 (about 2^31 by 2039), whose last bits the arithmetic of a
// set and a reading leaves uncertain: a clock "did not move" or "moved whole seconds" within this.
constexpr double kRoundingError = 1e-4;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The battery-clock command without a shell: on success it copies the battery clock into the DOS
// clock, as "tkssim battery-to-dos" does, and keeps the DOS clock as the copy left it; a failing
// one sets nothing.
class FakeCommandProcessor : public CommandProcessor {
 public:
  FakeCommandProcessor(SimPc& pc, bool succeeds) : pc_(pc), succeeds_(succeeds) {}
  CommandOutcome run(const std::string&, std::optional<double>) override {
    CommandOutcome outcome;
    if (!succeeds_) {
      outcome.code = 1;
      return outcome;
    }
    pc_.battery_to_dos();
    dos_from_battery = pc_.state().dos;
    return outcome;
  }

  // The DOS clock right after the last copy: from there it runs at its own rate, which is not the
  // battery clock's.
  std::optional<SimClockState> dos_from_battery;

 private:
  SimPc& pc_;
  bool succeeds_;
};

struct FuzzedPc {
  SimNewOptions options;
  bool battery_command_succeeds = true;
};

FuzzedPc choose_pc(const uint8_t* b) {
  FuzzedPc pc;
  SimNewOptions& o = pc.options;
  o.time_flow = SimTimeFlow::kFrozen;
  o.rtc_present = (b[0] & 1) != 0;
  o.rtc_stopped = (b[0] & 6) == 6;
  pc.battery_command_succeeds = (b[0] & 8) == 0;
  const unsigned days = b[1] | b[2] << 8;
  DayNumber day = 0;
  if ((b[0] & 16) != 0) {
    // 1979-12-31 to 1980-01-02, or 2099-12-30 to 2100-01-01.
    day = ((b[0] & 32) != 0 ? day_number_of(2099, 12, 31) : kDayNumber1980) - 1 + static_cast<DayNumber>(days % 3);
  } else {
    const DayNumber span = day_number_of(2099, 12, 31) - kDayNumber1980 + 1;
    day = kDayNumber1980 + static_cast<DayNumber>(days % static_cast<unsigned>(span));
  }
  const unsigned hundredths = (b[3] | b[4] << 8 | b[5] << 16) % 8640000u;
  o.at_local = static_cast<double>(day - kDayNumberUnixEpoch) * kSecondsPerDay + hundredths / 100.0;
  o.dos_drift_ppm = ((b[6] & 15) - 8) * 60.0;
  o.rtc_drift_ppm = ((b[6] >> 4) - 8) * 60.0;
  o.battery_drift_ppm = -o.dos_drift_ppm / 2;
  o.dos_offset = static_cast<int8_t>(b[7]) * 0.37;
  o.battery_offset = (b[7] & 15) * 0.0625 - 0.5;
  o.rtc_offset = ((b[7] >> 4) & 7) * 0.125;
  return pc;
}

constexpr const char* kDirectoryPrefix = "tks-fuzz-auto-";

// Directories left by runs that ended on a finding (a trap skips the exit handler).
void remove_directories_of_ended_processes(const std::string& base) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDirectoryPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kDirectoryPrefix), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry, error);
  }
}

// The directory of this process's data file, made at the first run and removed at exit (the
// name is never freed, so that the exit handler can still use it).
const std::string& work_directory() {
  static const std::string& directory = *[] {
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    remove_directories_of_ended_processes(base);
    auto* d = new std::string(base + "/" + kDirectoryPrefix + std::to_string(::getpid()));
    std::filesystem::remove_all(*d);
    std::filesystem::create_directory(*d);
    std::atexit([] { std::filesystem::remove_all(work_directory()); });
    return d;
  }();
  return directory;
}

void write_plain_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    check(n > 0);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// The main program writes records 1-9, 13-16 and 18-27, of records 25 and 26 only bytes 0-3.
bool owned_by_main_program(size_t offset) {
  const size_t r = offset / kRecordSize + 1;
  const size_t within = offset % kRecordSize;
  if ((r == 25 || r == 26) && within >= 4) return false;
  return (r >= 1 && r <= 9) || (r >= 13 && r <= 16) || (r >= 18 && r <= 27);
}

bool temporary_file_left(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
  }
  return false;
}

// The continuous readings of the clocks at true time t.
struct Readings {
  double dos, rtc, battery;
};

Readings readings_at(const SimState& s, double t) {
  return {sim_clock_reading(s.dos, t), sim_clock_reading(s.rtc, t), sim_clock_reading(s.battery, t)};
}

// TKS_FUZZ_TRACE set (when an input is run again by hand): the exit status and what the run said.
void trace_run(const Screen& screen, int status) {
  std::fprintf(stderr, "exit status %d\n", status);
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text = screen.row_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void check_adjusted_file(const std::string& input, const std::string& after, const PersistentState& final_state) {
  check(after.size() == std::max(input.size(), kOwnedEnd));
  for (size_t i = 0; i < after.size(); ++i) {
    if (owned_by_main_program(i)) continue;
    check(after[i] == (i < input.size() ? input[i] : '\0'));
  }
  // What the run ended with is what it stored: nothing was booked in memory only.
  DataFileImage expected(input);
  write_shared_records(expected, final_state);
  check(after == expected.bytes());
}

// The clock that keeps the time moved by what the run booked, plus any change of the time mode.
//
// An RTC showing a date DOS does not take (1979 or 2100) cannot give the DOS clock its date at
// start, so the DOS clock, from which the correction is taken and the RTC set, starts apart from
// it: the RTC then moves by the correction plus that difference, and only the rest is checked.
void check_clock_moves(const Session& s, const PersistentState& loaded, const Readings& unmoved, const Readings& now,
                       const std::optional<double>& dos_from_battery, bool adjusted, bool rtc_running,
                       bool rtc_date_for_dos) {
  const bool rtc_path = adjusted && s.records.system_type == SystemType::kType2 && s.rtc_present;
  const double rtc_move = now.rtc - unmoved.rtc;
  if (!rtc_path || !rtc_running) check(std::fabs(rtc_move) < kRoundingError);
  if (!adjusted) return;
  const double mode_shift = mode_shift_between(loaded.clock_mode, s.records.clock_mode, s.records.time_zone_hours,
                                               s.records.longitude_degrees);
  if (rtc_path && rtc_running) {
    check(std::fabs(rtc_move - std::nearbyint(rtc_move)) < kRoundingError);
    // The RTC took whole seconds of the amount, the DOS clock the rest as the carried fraction.
    const double booked_whole_seconds =
        s.records.last_adjustment + loaded.dos_ahead_of_rtc - s.records.dos_ahead_of_rtc;
    if (rtc_date_for_dos) check(std::fabs(rtc_move - booked_whole_seconds - mode_shift) <= 1.0 + kRoundingError);
    // The copy sets the tick nearest the RTC plus the fraction at the timer's phase, latched at the
    // RTC's second: the DOS clock lands within half a tick of it, and up to a tick later where a
    // fraction just over 0.40 s is set no earlier than the second's 40 hundredths. (The drift of
    // the two clocks over the run's seconds is milliseconds.)
    const double dos_ahead = now.dos - now.rtc;
    check(std::fabs(dos_ahead - s.records.dos_ahead_of_rtc) < 1.5 / kTicksPerSecond + 0.01);
    return;
  }
  // Type 1: the DOS clock started again from the battery clock (a blank command starts nothing, and
  // the DOS clock stays where it stood); type 2 without a running RTC: from where it stood. After
  // the copy the DOS clock runs at its own rate, not the battery clock's: a wait for midnight to
  // pass between the command and the set (the present and the new time each kept out of a window
  // of 13 seconds) parts them by up to 720 ppm of it, milliseconds on top of the rounding the
  // tolerance is made of. So the start is the DOS clock as the copy left it, run on to now. Each
  // set moves the DOS clock by the whole ticks nearest the amount, reckoned from the tick it shows
  // (the amount taken to the hundredth from a single-precision time of day).
  const std::string& command = s.records.battery_clock_command;
  const bool command_run = !trim_blanks(std::string_view(command).substr(0, command.find('\0'))).empty();
  const bool from_battery = s.records.system_type == SystemType::kType1 && command_run;
  check(!from_battery || dos_from_battery.has_value());
  const double from = from_battery ? *dos_from_battery : unmoved.dos;
  const int sets = mode_shift != 0.0 ? 2 : 1;
  check(std::fabs(now.dos - from - s.records.last_adjustment - mode_shift) < sets * (0.5 / kTicksPerSecond + 0.02));
}

}  // namespace
}  // namespace tks

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tks;
  if (size < kPcBytes) return -1;
  const FuzzedPc chosen = choose_pc(data);
  const std::string input(reinterpret_cast<const char*>(data + kPcBytes), size - kPcBytes);
  const std::string& directory = work_directory();

  const SimState initial = make_sim_state(chosen.options, 0.0);
  Platform platform;
  auto clock = std::make_unique<SimClock>(initial);
  SimClock& sim = *clock;
  platform.clock = std::move(clock);
  auto commands = std::make_unique<FakeCommandProcessor>(sim.pc(), chosen.battery_command_succeeds);
  const FakeCommandProcessor& battery_command = *commands;
  platform.command_processor = std::move(commands);
  Screen screen;
  NoKeyboard keyboard;
  Console console(screen, keyboard, nullptr);
  Session s(platform, console);
  s.auto_mode = true;
  set_file_paths(s, directory.c_str());
  std::filesystem::remove(s.history_file_path);
  write_plain_file(s.data_file_path, input);

  PersistentState loaded;
  int status = kExitNothingDone;
  try {
    check(prepare_session(s) == 0);
    loaded = s.records;
    status = start_from_colours(s, [](Session&) -> int { __builtin_trap(); });
  } catch (const FileError&) {
    status = kExitNothingDone;
  }
  if (std::getenv("TKS_FUZZ_TRACE") != nullptr) trace_run(screen, status);
  check(status == kExitDone || status == kExitNothingDone || status == kExitPartlyDone);
  const bool adjusted = status != kExitNothingDone;

  const std::string after = read_whole_file(s.data_file_path);
  check(!temporary_file_left(directory));
  if (adjusted) {
    check_adjusted_file(input, after, s.records);
  } else {
    check(after == input);
  }
  const double t = sim.pc().true_time();
  // The RTC as it would have run without the program, from the start of the run to its end.
  const int rtc_first_year = sim_fields_of(sim_clock_reading(initial.rtc, initial.true_utc)).year;
  const int rtc_last_year = sim_fields_of(sim_clock_reading(initial.rtc, t)).year;
  std::optional<double> dos_from_battery;
  if (battery_command.dos_from_battery) dos_from_battery = sim_clock_reading(*battery_command.dos_from_battery, t);
  check_clock_moves(s, loaded, readings_at(initial, t), readings_at(sim.pc().state(), t), dos_from_battery, adjusted,
                    initial.rtc_present && !initial.rtc.stopped, rtc_first_year >= 1980 && rtc_last_year <= 2099);
  return 0;
}

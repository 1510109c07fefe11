// Test support: a session of the main program on a fresh simulated PC in a temporary directory,
// with a scripted keyboard and the screen model.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/file_io.h"
#include "common/scripted_keyboard.h"
#include "main/session.h"
#include "platform/clock_routines.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_state.h"

namespace tks {

// The command processor of the tests: records each command and its time limit; the battery-clock
// command copies the simulated battery clock into the DOS clock, as "tkssim battery-to-dos" would,
// and ends with `outcome`. A command set to fail is taken not to have set the clock.
class RecordingCommandProcessor : public CommandProcessor {
 public:
  explicit RecordingCommandProcessor(SimPc& pc) : pc_(pc) {}
  CommandOutcome run(const std::string& command, std::optional<double> time_limit_seconds) override {
    commands.push_back(command);
    time_limits.push_back(time_limit_seconds);
    if (outcome.succeeded()) pc_.battery_to_dos();
    return outcome;
  }
  CommandOutcome run_captured(const std::string& command, double time_limit_seconds, size_t output_bound,
                              CommandOutput& captured) override {
    output_bounds.push_back(output_bound);
    captured = output;
    return run(command, time_limit_seconds);
  }
  std::vector<std::string> commands;
  std::vector<size_t> output_bounds;  // of the commands run with their output captured
  CommandOutput output;               // what a captured command wrote
  std::vector<std::optional<double>> time_limits;
  CommandOutcome outcome;  // success unless a test says otherwise

 private:
  SimPc& pc_;
};

// The machine will not let the program set its clock (a host without the right to do so).
class RefusingClock : public SimClock {
 public:
  using SimClock::SimClock;
  ClockResult<> set_dos_date(int16_t, int16_t, int16_t) override { return clock_failure("not permitted"); }
};

class TestPc {
 public:
  // at: true local standard time "YYYY-MM-DD HH:MM:SS".
  explicit TestPc(const SimNewOptions& options) {
    char pattern[] = "/tmp/tks-test-XXXXXX";
    directory = mkdtemp(pattern);
    state_path = directory + "/tkssim.dat";
    SimPc::create(state_path, make_sim_state(options, 0.0));
    auto sim_clock = std::make_unique<SimClock>(state_path);
    clock = sim_clock.get();
    platform.clock = std::move(sim_clock);
    platform.speaker = std::make_unique<SimSpeaker>(state_path);
    auto commands = std::make_unique<RecordingCommandProcessor>(clock->pc());
    command_processor = commands.get();
    platform.command_processor = std::move(commands);
    session = std::make_unique<Session>(platform, console);
    session->tks_directory = directory + "/";
    session->data_file_path = directory + "/tksdata.dat";
    session->doc_file_path = directory + "/tks550.txt";
    session->history_file_path = directory + "/history.tks";
  }
  ~TestPc() { std::filesystem::remove_all(directory); }

  // Puts another clock device (a decorated SimClock) on the same simulated PC.
  void use_clock(std::unique_ptr<SimClock> replacement) {
    clock = replacement.get();
    platform.clock = std::move(replacement);
  }

  const SimState& state() { return clock->pc().state(); }
  double true_time() { return clock->pc().true_time(); }
  // Seconds a clock is ahead of true local standard time. The DOS clock's is the timer's, part of
  // a tick included: what it shows is that cut to the tick.
  double dos_error() {
    const SimState& s = state();
    return sim_clock_reading(s.dos, true_time()) - (true_time() + s.zone_hours * 3600);
  }
  double rtc_error() {
    const SimState& s = state();
    return sim_clock_reading(s.rtc, true_time()) - (true_time() + s.zone_hours * 3600);
  }
  std::string history() {
    try {
      return read_whole_file(session->history_file_path);
    } catch (const FileError&) {
      return "";
    }
  }

  std::string directory;
  std::string state_path;
  Platform platform;
  SimClock* clock = nullptr;
  RecordingCommandProcessor* command_processor = nullptr;
  Screen screen;
  ScriptedKeyboard keys;
  Console console{screen, keys, nullptr};
  std::unique_ptr<Session> session;
};

inline SimNewOptions sim_at(int year, int month, int day, int hour, int minute, double second) {
  SimNewOptions o;
  o.at_local = sim_local_seconds(year, month, day, hour, minute, 0, 0) + second;
  return o;
}

// The same PC without an RTC.
inline SimNewOptions no_rtc(SimNewOptions o) {
  o.rtc_present = false;
  return o;
}

// Row r of the PC's screen (code page 437) without its trailing blanks.
inline std::string trimmed_row(TestPc& pc, int r) {
  const std::string text = pc.screen.row_text(r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The DOS clock's reading as the engine takes it.
inline ClockValue clock_value_now(TestPc& pc) { return read_clock_value(*pc.clock); }

}  // namespace tks

// Test support: an accessory on a fresh simulated PC (frozen time) in a temporary directory,
// with a scripted keyboard, the screen model, and a telephone line whose far end is a script.
//
// The line runs on a clock of its own (FakeLine::now), which is also the call's clock: input is
// scheduled at moments of that clock, waiting for input moves it on to the next arrival, and the
// accessory's waits for the modem and its time limit are measured on it. From `pc_follows_from`
// on, when a script sets it (a time service, from its connection), the simulated PC's clock
// (frozen time) runs on with the line's, as a PC's runs while it waits for the line. So a whole
// call, the 60-second limit included, runs in no time and always the same way.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/file_io.h"
#include "common/scripted_keyboard.h"
#include "common/terminal.h"
#include "modem/accessory.h"
#include "platform/serial_port.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_state.h"

namespace tks {

struct FakeLine {
  double now = 0.0;
  struct Arrival {
    double at;
    std::string bytes;
  };
  std::deque<Arrival> incoming;  // in order of arrival
  struct Written {
    double at;
    std::string bytes;
  };
  std::vector<Written> written;
  std::string open_text;
  int opens = 0;
  bool closed = false;
  std::optional<SerialError> open_error;
  std::optional<double> lost_at;  // the line is lost at this moment
  // Called after every write, to answer it (or to look at the screen at that moment).
  std::function<void(FakeLine&, const std::string&)> on_write;
  // Called when the port is closed (a close that waits for the output to drain, say).
  std::function<void()> on_close;

  // Moves the line's clock on by `seconds`, and the PC's with it for the part from
  // pc_follows_from on.
  std::function<void(double seconds)> pc_runs;
  std::optional<double> pc_follows_from;
  void pass(double seconds) {
    if (!(seconds > 0)) return;
    const double from = now;
    now += seconds;
    if (!pc_follows_from || !pc_runs) return;
    const double start = std::max(from, *pc_follows_from);
    if (now > start) pc_runs(now - start);
  }

  void arrive(double at, std::string bytes) { incoming.push_back({at, std::move(bytes)}); }
  // What was written, joined.
  std::string all_written() const {
    std::string all;
    for (const Written& w : written) all += w.bytes;
    return all;
  }
};

class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(FakeLine& line) : line_(line) {}
  ~FakeSerialPort() override { close(); }

  void write(std::string_view bytes) override {
    if (is_lost()) throw SerialError(kErrorDeviceIo, "the fake line was lost");
    line_.written.push_back({line_.now, std::string(bytes)});
    if (line_.on_write) line_.on_write(line_, std::string(bytes));
  }
  size_t waiting() override {
    if (is_lost()) throw SerialError(kErrorDeviceIo, "the fake line was lost");
    size_t n = 0;
    for (const FakeLine::Arrival& a : line_.incoming) {
      if (a.at > line_.now) break;
      n += a.bytes.size();
    }
    return n;
  }
  char read_one() override {
    while (!line_.incoming.empty() && line_.incoming.front().bytes.empty()) line_.incoming.pop_front();
    if (line_.incoming.empty() || line_.incoming.front().at > line_.now) return '\0';
    std::string& bytes = line_.incoming.front().bytes;
    const char c = bytes.front();
    bytes.erase(0, 1);
    if (bytes.empty()) line_.incoming.pop_front();
    return c;
  }
  bool wait_for_input(double max_seconds) override {
    if (waiting_or_lost()) return true;
    double until = line_.now + max_seconds;
    if (!line_.incoming.empty()) until = std::min(until, line_.incoming.front().at);
    if (line_.lost_at) until = std::min(until, std::max(*line_.lost_at, line_.now));
    line_.pass(until - line_.now);
    return waiting_or_lost();
  }
  void close() override {
    if (!line_.closed && line_.on_close) line_.on_close();
    line_.closed = true;
  }

 private:
  bool is_lost() const { return line_.lost_at && line_.now >= *line_.lost_at; }
  bool waiting_or_lost() {
    if (is_lost()) return true;
    return !line_.incoming.empty() && line_.incoming.front().at <= line_.now;
  }
  FakeLine& line_;
};

// A terminal that keeps the rows it was last shown: what the user sees, which may lag behind the
// screen model until the program shows it.
class RecordingTerminal : public Terminal {
 public:
  void show(const Screen& screen) override {
    ++shows;
    for (int r = 1; r <= kScreenRows; ++r) rows[static_cast<size_t>(r)] = screen.row_text(r);
  }
  void suspend() override {}
  void resume() override {}

  // The row without trailing blanks.
  std::string trimmed_row(int r) const {
    std::string text = rows[static_cast<size_t>(r)];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  bool shows_row(const std::string& text) const {
    for (int r = 1; r <= kScreenRows; ++r) {
      if (trimmed_row(r) == text) return true;
    }
    return false;
  }

  int shows = 0;
  std::array<std::string, kScreenRows + 1> rows;  // 1 to 25
};

class TestAccessory {
 public:
  explicit TestAccessory(const SimNewOptions& options) {
    char pattern[] = "/tmp/tksmodem-test-XXXXXX";
    directory = mkdtemp(pattern);
    state_path = directory + "/tkssim.dat";
    SimPc::create(state_path, make_sim_state(options, 0.0));
    clock = std::make_unique<SimClock>(state_path);
    accessory = std::make_unique<Accessory>(*clock, console);
    accessory->data_path = directory + "/tksdata.dat";
    accessory->timing.now = [this] { return line.now; };
    accessory->timing.sleep = [this](double seconds) { line.pass(seconds); };
    line.pc_runs = [this](double seconds) { clock->pc().advance(seconds); };
    accessory->open_port = [this](std::string_view open_text) -> std::unique_ptr<SerialPort> {
      line.open_text = std::string(open_text);
      ++line.opens;
      if (line.open_error) throw *line.open_error;
      return std::make_unique<FakeSerialPort>(line);
    };
  }
  ~TestAccessory() { std::filesystem::remove_all(directory); }

  Accessory& a() { return *accessory; }

  // A data file as ticksmith creates it, then changed by `edit`.
  void make_data_file(const std::function<void(DataFileImage&)>& edit = nullptr) {
    create_data_file(accessory->data_path, true);
    if (edit) {
      DataFileImage image = DataFileImage::read(accessory->data_path);
      edit(image);
      image.write(accessory->data_path);
    }
  }
  DataFileImage data_file() const { return DataFileImage(read_whole_file(accessory->data_path)); }

  const SimState& state() { return clock->pc().state(); }

  std::string row(int r) const { return screen.row_text(r); }
  // The row without trailing blanks.
  std::string trimmed_row(int r) const {
    std::string text = screen.row_text(r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  std::string directory;
  std::string state_path;
  std::unique_ptr<SimClock> clock;
  Screen screen;
  ScriptedKeyboard keys;
  Console console{screen, keys, nullptr};
  FakeLine line;
  std::unique_ptr<Accessory> accessory;
};

}  // namespace tks

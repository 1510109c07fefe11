// The time service's side of one call: after the greeting, one time-code line a second, each
// ended by its on-time marker, over a telephone line that takes `line_delay` seconds each way.
//
// The line's text goes out as soon as the line is free after the previous marker; the marker
// itself is held back and sent `advance` before the second it names, so that it reaches the caller
// on time when the advance equals the line's delay. The advance starts at 45 ms ("*"). The caller
// is expected to send every marker straight back: the service times each echo, and once three
// markers in a row have come back (each before the next marker went out) it advances its markers
// by half the round trip it measured, the mean of the last three, and marks them "#". The text of a
// line is written before the echo of the marker ahead of it can be back, so the first "#" is the
// fifth line. When a larger advance leaves the text no room before the marker, that second is
// skipped: a marker is never late and never out of order.
//
// The call ends when the caller sends "%", after 40 seconds, or by one of the faults.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "tools/acts_line.h"
#include "tools/acts_time_code.h"

namespace tks {

enum class ActsFault {
  kNone,
  kBusy,        // the modem answers the dial command with BUSY
  kNoCarrier,   // NO CARRIER
  kNoDialtone,  // NO DIALTONE
  kNoAnswer,    // NO ANSWER
  kError,       // ERROR to every command
  kSilent,      // connects, then sends nothing
  kGarbage,     // random bytes, NULs and an over-long line, then the time code
  kEndless,     // a line that never ends
  kHangup,      // NO CARRIER after four time-code lines
  kDrop,        // the line itself vanishes after four time-code lines
  kY2k,         // the service's clock crosses into 2000-01-01 UTC during the call
  kLostEcho,    // the caller's echoes never reach the service: its markers stay "*"
};

std::optional<ActsFault> acts_fault_named(std::string_view name);

// A few tens of milliseconds one way: a long-distance call through two modems.
constexpr double kDefaultLineDelay = 0.030;
constexpr double kDefaultAdvance = 0.045;
constexpr double kCallLength = 40.0;
constexpr int kLinesBeforeLineFault = 4;
// The time-code line with its marker and line end: at ten bits a character, a line a second
// needs at least 530 bit/s.
constexpr int kSlowestServiceSpeed = 600;

struct ActsSettings {
  ActsFault fault = ActsFault::kNone;
  double line_delay = kDefaultLineDelay;  // one way, seconds
  ForcedCodes forced;
};

class ActsCall {
 public:
  using Log = std::function<void(const std::string&)>;

  enum class End {
    kNone,
    kCallerDone,  // the caller sent "%"
    kTimeUp,      // the call lasted 40 seconds
    kHungUp,      // the hangup fault
    kLineLost,    // the drop fault
  };

  // The connection stands from `connected` (true time, seconds since 1970); the line carries
  // the service's characters.
  ActsCall(const ActsSettings& settings, LineOutput& line, double connected, Log log);

  // A byte the caller sent at `now`; the service hears it a line delay later.
  void receive(char c, double now);
  // A marker went out on the line at `sent`.
  void marker_sent(double sent);

  // Runs every step due by `now`.
  void run_until(double now);
  // When the next step is due (infinity: nothing until the caller sends).
  double next_event() const;

  End end() const { return end_; }
  double ended_at() const { return ended_at_; }

  // The advance of the next markers and whether they are "#".
  double advance() const;
  bool corrected() const;
  int lines_sent() const { return lines_sent_; }

 private:
  struct Heard {
    double at;
    char c;
  };

  void hear(const Heard& h);
  void send_next_line(double now);
  void send_endless(double now);
  void next_second();
  std::string garbage();
  void finish(End end, double at);

  ActsSettings settings_;
  LineOutput& line_;
  Log log_;
  std::mt19937 random_{1996};

  double ends_at_;           // the 40 seconds
  double next_line_at_;      // when the line is free for the next text
  double second_at_;         // true time of the second the next line names
  UtcSecond label_;          // its name in the service's time scale
  std::deque<Heard> heard_;  // in the order heard
  bool awaiting_echo_ = false;
  double marker_sent_at_ = 0.0;
  int echoes_in_row_ = 0;
  std::deque<double> round_trips_;  // the last three
  int lines_sent_ = 0;
  End end_ = End::kNone;
  double ended_at_ = 0.0;
};

}  // namespace tks

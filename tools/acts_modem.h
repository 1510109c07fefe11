// A Hayes modem with the NIST dial-up time service behind it, as the far end of a serial line.
//
// In command mode the modem echoes what it is sent and answers each command line (OK, ERROR,
// after a reset a little later). A dial command connects a second later ("CONNECT" and the
// line's speed) and the time service's call begins (acts_call.h); when it ends, or the service
// hangs up, the modem says NO CARRIER and is back in command mode. A line slower than the time
// code needs gets no carrier at all: the call is refused rather than sent garbled.
//
// Everything runs on one clock the owner passes in (true time in the simulator): the owner hands
// over what the caller wrote, asks when something is next due, and takes what has reached the
// caller by a moment. Nothing here reads a clock or touches a device, so a whole call can be
// played in a test in no time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/acts_call.h"
#include "tools/acts_line.h"
#include "tools/hayes_commands.h"

namespace tks {

constexpr double kConnectDelay = 1.0;  // from the dial command to CONNECT

class ActsModem {
 public:
  using Log = std::function<void(const std::string&)>;

  ActsModem(ActsSettings settings, Log log);

  // A caller has opened the line: the modem starts afresh, in command mode.
  void caller_arrived(double now);
  // The caller has closed the line: a call on it is over.
  void caller_left(double now);
  // What the caller wrote, read at `now`, with the speed its side of the line is set to.
  void receive(std::string_view bytes, double now, int bits_per_second);
  // Does what is due by `now`; returns the bytes that have reached the caller by then.
  std::string run_until(double now);
  // When something is next due (infinity: nothing until the caller writes).
  double next_event() const;

  bool online() const { return call_ != nullptr; }
  const ActsCall* call() const { return call_.get(); }
  // True once after the line itself vanished (the drop fault): the owner replaces the line.
  bool take_line_lost();
  // Calls that have ended since the start.
  int calls_ended() const { return calls_ended_; }

 private:
  struct DialResult {
    double at;
    std::string word;  // a result word; empty for a connection
  };

  void command_character(char c, double now);
  void answer(double at, std::string_view word);
  void dial_result(const DialResult& result);
  void end_call(double at);

  ActsSettings settings_;
  Log log_;
  LineOutput line_;
  int bits_per_second_ = 1200;
  CommandLineReader reader_;
  std::optional<DialResult> dialling_;
  std::unique_ptr<ActsCall> call_;
  bool line_lost_ = false;
  int calls_ended_ = 0;
};

}  // namespace tks

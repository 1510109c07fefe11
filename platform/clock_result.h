// What became of a clock set or read that can fail: done (with what was read), or why not. Every
// set of the DOS clock or the RTC, every read of the RTC and every wait for its second returns
// one, from the drivers up to the adjustment engine, which books nothing unless the sets were
// done and tells the user the reason otherwise.
#pragma once

#include <string>
#include <utility>

namespace tks {

enum class ClockFault {
  // DOS's own check refused the value (a date outside 1980 to 2099, a time of day out of range):
  // nothing went wrong, and there is nothing more to say.
  kValueRefused,
  // The RTC began no new second in the time it was given (a stopped RTC, or none at all).
  kRtcStopped,
  // The machine could not do it: no right to set the clock, an RTC another program holds, a read
  // of the device that failed, a state file that cannot be written. The reason says which.
  kFailed,
};

struct ClockRefusal {
  ClockFault fault = ClockFault::kFailed;
  std::string reason;  // for kFailed: why, in words for the user ("not permitted to set ...")
};

inline ClockRefusal value_refused() { return {ClockFault::kValueRefused, {}}; }
inline ClockRefusal rtc_stopped() { return {ClockFault::kRtcStopped, {}}; }
inline ClockRefusal clock_failure(std::string reason) { return {ClockFault::kFailed, std::move(reason)}; }

// The value of a set: nothing to hand back but that it was done.
struct Accepted {};

template <typename T = Accepted>
class [[nodiscard]] ClockResult {
 public:
  // Done (a set accepted; a read of nothing, as an absent RTC gives).
  ClockResult() = default;
  // Done, with what was read.
  ClockResult(T value) : value_(std::move(value)) {}
  // Not done.
  ClockResult(ClockRefusal refusal) : done_(false), refusal_(std::move(refusal)) {}

  bool done() const { return done_; }
  // What was read; a default value when not done.
  const T& value() const { return value_; }
  const T* operator->() const { return &value_; }

  // Why not (meaningful only when not done).
  const ClockRefusal& refusal() const { return refusal_; }
  ClockFault fault() const { return refusal_.fault; }
  const std::string& reason() const { return refusal_.reason; }

 private:
  T value_{};
  bool done_ = true;
  ClockRefusal refusal_;
};

}  // namespace tks

// What became of a clock set or read, as one text a test can compare: "done", "value refused"
// (DOS's own check), "RTC stopped", or the reason the machine gave.
#pragma once

#include <string>

#include "platform/clock_result.h"

namespace tks {

template <typename T>
std::string outcome_text(const ClockResult<T>& r) {
  if (r.done()) return "done";
  switch (r.fault()) {
    case ClockFault::kValueRefused: return "value refused";
    case ClockFault::kRtcStopped: return "RTC stopped";
    case ClockFault::kFailed: break;
  }
  return r.reason();
}

}  // namespace tks

// The real machine's clocks. The DOS clock is CLOCK_REALTIME shown in the process's local time
// zone. Setting the system clock and the RTC is refused in this build.
#pragma once

#include <memory>

#include "platform/clock_device.h"

namespace tks {

std::unique_ptr<ClockDevice> make_host_clock();

}  // namespace tks

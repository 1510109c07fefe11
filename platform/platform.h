// The platform a program runs on, chosen at start from TKS_CLOCK:
//   sim   the simulated PC (platform/sim), for every test, benchmark and demo;
//   host  the real Linux machine (platform/host), the default.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/clock_device.h"
#include "platform/command_processor.h"
#include "platform/speaker.h"

namespace tks {

struct Platform {
  std::unique_ptr<ClockDevice> clock;
  std::unique_ptr<Speaker> speaker;
  std::unique_ptr<CommandProcessor> command_processor;
};

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the platform that TKS_CLOCK names; throws PlatformError with a message for the user.
std::unique_ptr<Platform> make_platform();

}  // namespace tks

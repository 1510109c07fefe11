#include "platform/host/host_platform.h"

#include "platform/host/host_clock.h"
#include "platform/host/host_speaker.h"
#include "platform/host/host_system_calls.h"

namespace tks {

std::unique_ptr<Platform> make_host_platform() {
  auto platform = std::make_unique<Platform>();
  platform->clock = std::make_unique<HostClock>(real_host_system_calls());
  platform->speaker = std::make_unique<HostSpeaker>(real_host_system_calls());
  platform->command_processor = std::make_unique<ShellCommandProcessor>();
  return platform;
}

}  // namespace tks

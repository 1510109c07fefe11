#include "platform/host/host_platform.h"

#include "platform/host/host_clock.h"
#include "platform/host/host_speaker.h"
#include "platform/host/host_system_calls.h"

namespace tks {
namespace {

// The clock holds the RTC for the run, and the kernel lets one process at a time have it; a
// command the programs run (a battery-clock command such as "hwclock --hctosys", the modem
// accessory) may need it itself, so it is given back before each command and opened again at
// its next use.
class RtcReleasingCommandProcessor : public CommandProcessor {
 public:
  explicit RtcReleasingCommandProcessor(HostClock& clock) : clock_(clock) {}
  CommandOutcome run(const std::string& command_line, std::optional<double> time_limit_seconds) override {
    clock_.release_rtc();
    return shell_.run(command_line, time_limit_seconds);
  }

 private:
  HostClock& clock_;
  ShellCommandProcessor shell_;
};

}  // namespace

std::unique_ptr<Platform> make_host_platform() {
  auto platform = std::make_unique<Platform>();
  auto clock = std::make_unique<HostClock>(real_host_system_calls());
  platform->command_processor = std::make_unique<RtcReleasingCommandProcessor>(*clock);
  platform->clock = std::move(clock);
  platform->speaker = std::make_unique<HostSpeaker>(real_host_system_calls());
  return platform;
}

}  // namespace tks

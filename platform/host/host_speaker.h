// The PC speaker on the real machine, the best way this machine has:
//   1. the kernel's PC-speaker input device (pcspkr), sent EV_SND/SND_TONE events;
//   2. else the console's tone generator (KIOCSOUND on the terminal, a Linux virtual console);
//   3. else the terminal's bell, one per tone (no pitch, but the moment is kept);
//   4. else (no terminal at all, as under cron) silence.
// A tone always lasts its length, so that the live display keeps its rhythm whichever way sounds.
#pragma once

#include <memory>
#include <string>

#include "platform/host/host_system_calls.h"
#include "platform/speaker.h"

namespace tks {

struct HostSpeakerOptions {
  std::string pc_speaker_path = "/dev/input/by-path/platform-pcspkr-event-spkr";
  std::string terminal_path = "/dev/tty";
};

class HostSpeaker : public Speaker {
 public:
  enum class Way { kPcSpeaker, kConsoleTone, kTerminalBell, kSilent };

  explicit HostSpeaker(HostSystemCalls& calls, HostSpeakerOptions options = {});
  void tone(int hertz, int milliseconds) override;

  // The way tones are sounded, found at the first tone and again when that way stops working.
  Way way();

 private:
  Way find_way();
  bool pc_speaker_tone(int hertz, int milliseconds);
  bool console_tone(int hertz, int milliseconds);
  bool terminal_bell(int milliseconds);

  HostSystemCalls& calls_;
  HostSpeakerOptions options_;
  bool found_ = false;
  Way way_ = Way::kSilent;
};

}  // namespace tks

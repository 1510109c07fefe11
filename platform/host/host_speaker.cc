#include "platform/host/host_speaker.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>

#include <cstdint>

namespace tks {
namespace {

// The PC's timer input clock; the console's tone generator divides it down to the pitch.
constexpr int kTimerClockHz = 1193180;

// The speaker's 16-bit divisor reaches down to about 18 Hz; nothing above hearing is worth a try.
bool audible(int hertz) { return hertz >= 19 && hertz <= 20000; }

void* ioctl_number(unsigned long value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

}  // namespace

HostSpeaker::HostSpeaker(HostSystemCalls& calls, HostSpeakerOptions options)
    : calls_(calls), options_(std::move(options)) {}

HostSpeaker::Way HostSpeaker::find_way() {
  {
    HostFd spkr(calls_, calls_.open(options_.pc_speaker_path.c_str(), O_WRONLY));
    if (spkr.is_open()) return Way::kPcSpeaker;
  }
  HostFd tty(calls_, calls_.open(options_.terminal_path.c_str(), O_WRONLY | O_NOCTTY));
  if (!tty.is_open()) return Way::kSilent;
  // Silencing the tone generator is harmless and answers only on a console we may use.
  if (calls_.ioctl(tty.get(), KIOCSOUND, ioctl_number(0)) == 0) return Way::kConsoleTone;
  return Way::kTerminalBell;
}

HostSpeaker::Way HostSpeaker::way() {
  if (!found_) {
    way_ = find_way();
    found_ = true;
  }
  return way_;
}

void HostSpeaker::tone(int hertz, int milliseconds) {
  const int length = milliseconds > 0 ? milliseconds : 0;
  bool sounded = true;
  if (!audible(hertz)) {
    host_sleep(calls_, length / 1000.0);
    return;
  }
  switch (way()) {
    case Way::kPcSpeaker: sounded = pc_speaker_tone(hertz, length); break;
    case Way::kConsoleTone: sounded = console_tone(hertz, length); break;
    case Way::kTerminalBell: sounded = terminal_bell(length); break;
    case Way::kSilent: host_sleep(calls_, length / 1000.0); break;
  }
  if (!sounded) {
    // The device went away (a terminal closed, a module unloaded): look again next time, and
    // keep the tone's length now.
    found_ = false;
    host_sleep(calls_, length / 1000.0);
  }
}

bool HostSpeaker::pc_speaker_tone(int hertz, int milliseconds) {
  HostFd fd(calls_, calls_.open(options_.pc_speaker_path.c_str(), O_WRONLY));
  if (!fd.is_open()) return false;
  input_event on{};
  on.type = EV_SND;
  on.code = SND_TONE;
  on.value = hertz;
  if (calls_.write(fd.get(), &on, sizeof on) != static_cast<ssize_t>(sizeof on)) return false;
  host_sleep(calls_, milliseconds / 1000.0);
  input_event off = on;
  off.value = 0;
  calls_.write(fd.get(), &off, sizeof off);
  return true;
}

bool HostSpeaker::console_tone(int hertz, int milliseconds) {
  HostFd fd(calls_, calls_.open(options_.terminal_path.c_str(), O_WRONLY | O_NOCTTY));
  if (!fd.is_open()) return false;
  if (calls_.ioctl(fd.get(), KIOCSOUND, ioctl_number(static_cast<unsigned long>(kTimerClockHz / hertz))) != 0) {
    return false;
  }
  host_sleep(calls_, milliseconds / 1000.0);
  calls_.ioctl(fd.get(), KIOCSOUND, ioctl_number(0));
  return true;
}

bool HostSpeaker::terminal_bell(int milliseconds) {
  HostFd fd(calls_, calls_.open(options_.terminal_path.c_str(), O_WRONLY | O_NOCTTY));
  if (!fd.is_open()) return false;
  const char bell = '\a';
  if (calls_.write(fd.get(), &bell, 1) != 1) return false;
  host_sleep(calls_, milliseconds / 1000.0);
  return true;
}

}  // namespace tks

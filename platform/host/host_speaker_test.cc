// The host's speaker on a fake machine: the PC-speaker device first, then the console's tone,
// then the terminal bell, then silence; every tone lasts its length.
#include "platform/host/host_speaker.h"

#include <gtest/gtest.h>

#include "platform/host/fake_host_machine.h"

namespace tks {
namespace {

struct Heard {
  double after;  // seconds after the tone began
  std::string what;
};

std::vector<Heard> heard(const FakeHostMachine& m, double start) {
  std::vector<Heard> out;
  for (const auto& s : m.sounds) out.push_back({s.monotonic - start, s.what});
  return out;
}

TEST(HostSpeaker, SoundsTheBestWayThisMachineHas) {
  const struct {
    const char* what;
    bool pc_speaker, terminal, console;
    HostSpeaker::Way way;
    std::vector<std::string> sounds;  // at the start, then at the end of the 55 ms
  } cases[] = {
      {"pc speaker", true, true, true, HostSpeaker::Way::kPcSpeaker, {"spkr 880", "spkr 0"}},
      {"console", false, true, true, HostSpeaker::Way::kConsoleTone, {"kiocsound 1355", "kiocsound 0"}},
      {"terminal", false, true, false, HostSpeaker::Way::kTerminalBell, {"bell"}},
      {"nothing", false, false, false, HostSpeaker::Way::kSilent, {}},
  };
  for (const auto& c : cases) {
    FakeHostMachine m;
    m.pc_speaker_present = c.pc_speaker;
    m.terminal_present = c.terminal;
    m.terminal_is_console = c.console;
    HostSpeaker speaker(m);
    const double start = m.monotonic;
    speaker.tone(880, 55);
    EXPECT_EQ(speaker.way(), c.way) << c.what;
    EXPECT_NEAR(m.monotonic - start, 0.055, 1e-6) << c.what;
    // The console probe silences the generator first; only what the tone did counts here.
    std::vector<Heard> h = heard(m, start);
    if (c.way == HostSpeaker::Way::kConsoleTone) h.erase(h.begin());
    ASSERT_EQ(h.size(), c.sounds.size()) << c.what;
    for (size_t i = 0; i < h.size(); ++i) {
      EXPECT_EQ(h[i].what, c.sounds[i]) << c.what;
      EXPECT_NEAR(h[i].after, i == 0 ? 0.0 : 0.055, 1e-6) << c.what;
    }
  }
}

TEST(HostSpeaker, ATooLowOrHighToneIsARestOfItsLength) {
  FakeHostMachine m;
  m.pc_speaker_present = true;
  HostSpeaker speaker(m);
  for (const int hertz : {0, -5, 18, 30000}) {
    const double start = m.monotonic;
    speaker.tone(hertz, 100);
    EXPECT_NEAR(m.monotonic - start, 0.1, 1e-6) << hertz;
  }
  EXPECT_TRUE(m.sounds.empty());
}

TEST(HostSpeaker, LooksAgainWhenItsWayStopsWorking) {
  FakeHostMachine m;
  m.pc_speaker_present = true;
  m.terminal_present = true;
  HostSpeaker speaker(m);
  speaker.tone(1318, 55);
  m.pc_speaker_present = false;  // the module was unloaded
  const double start = m.monotonic;
  speaker.tone(1318, 55);
  EXPECT_NEAR(m.monotonic - start, 0.055, 1e-6);
  speaker.tone(1318, 55);
  EXPECT_EQ(speaker.way(), HostSpeaker::Way::kTerminalBell);
  EXPECT_EQ(m.sounds.back().what, "bell");
}

}  // namespace
}  // namespace tks

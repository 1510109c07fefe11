// The simulated PC behind the platform interfaces: its DOS clock, RTC and tick count as a
// ClockDevice, and a speaker that records its tones. Both work on the state file that tkssim
// creates and drives (see sim_pc.h), or the clock on a PC kept in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock_device.h"
#include "platform/platform.h"
#include "platform/sim/sim_pc.h"
#include "platform/speaker.h"

namespace tks {

// The DOS date of a day's fields, with its weekday as DOS counts it (0 for Sunday).
DosDate dos_date_of(const ClockFields& f);

class SimClock : public ClockDevice {
 public:
  explicit SimClock(std::string path, SimPc::HostSeconds host_seconds = host_seconds_now);
  // On a PC of its own, in memory only (no file is touched).
  explicit SimClock(const SimState& state, SimPc::HostSeconds host_seconds = host_seconds_now);

  DosDate read_dos_date() override;
  DosTime read_dos_time() override;
  ClockResult<> set_dos_date(int16_t year, int16_t month, int16_t day) override;
  ClockResult<> set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) override;

  ClockResult<RtcTimeRegisters> read_rtc_time() override;
  ClockResult<> set_rtc_time(const RtcTimeRegisters& r) override;
  ClockResult<RtcDateRegisters> read_rtc_date() override;
  ClockResult<> set_rtc_date(const RtcDateRegisters& r) override;

  // Waits exactly to the RTC's next second (frozen time moves there at once).
  ClockResult<> wait_rtc_update(double max_seconds) override;

  uint32_t read_tick_count() override;
  std::optional<double> timer_phase() override;
  std::optional<double> seconds_until_dos_time(double time_of_day) override;

  // Frozen time: the seconds are added to true time at once. Real time: sleeps seconds / speed.
  void pause(double seconds) override;

  SimPc& pc() { return pc_; }

 protected:
  // Runs a set under the lock; refused with the reason when the state file cannot be written.
  ClockResult<> apply_set(const std::function<void(SimState&, double now)>& change);

 private:
  SimPc pc_;
};

// The clock of the PC at path: a SimClock, or a SimUniversalClock (sim_universal_clock.h) when
// the PC keeps a Universal-time system clock. Throws std::runtime_error when there is no PC
// there or its zone cannot be read.
std::unique_ptr<SimClock> open_sim_clock(const std::string& path);

// Records every tone in the PC's tone list. In frozen time a tone takes no time at all; in real
// time it lasts its length divided by the speed.
class SimSpeaker : public Speaker {
 public:
  explicit SimSpeaker(std::string path);
  void tone(int hertz, int milliseconds) override;

 private:
  SimPc pc_;
};

// The PC at sim_state_path() as the platform the programs run on: its clocks and its speaker on
// the one state file, and the shell (a battery-clock command is a program like any other).
// Throws PlatformError when there is no PC there.
std::unique_ptr<Platform> make_sim_platform();

}  // namespace tks

// The simulated PC with a system clock that counts Universal time, as Linux keeps it: the clocks
// the programs see work as the real machine's do (platform/host), so that what the programs do
// on such a machine runs end to end on the simulator.
//
// The system clock (the state's DOS clock, in UTC seconds) runs continuously at its own rate.
// The DOS clock shows it in the local time of the PC's zone (its rules from the zone database,
// sim_zone.h), daylight saving included, until the program names its time mode; from then on
// Universal time plus the whole seconds of that mode, so that every reading names one instant.
// It reads in timer ticks since the midnight it shows; a correction (date and time at once)
// moves the system clock by exactly what the fields moved from the reading they were computed
// from, and a set of the time alone puts it at the instant the fields name. The DOS rules hold:
// only valid dates of 1980 to 2099 and valid times of day are accepted.
//
// The RTC counts UTC too and is shown the same way. The copy of the RTC into the DOS clock puts
// the system clock exactly the fraction ahead of the RTC's second, as on the real machine.
// Changing the zone (tkssim tz, a journey) changes only what the clocks show.
#pragma once

#include <optional>
#include <string>

#include "platform/clock_device.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_zone.h"

namespace tks {

class SimUniversalClock : public SimClock, public UniversalSystemClock {
 public:
  // Throw std::runtime_error when the PC keeps no Universal-time clock or its zone cannot be read.
  explicit SimUniversalClock(std::string path, SimPc::HostSeconds host_seconds = host_seconds_now);
  explicit SimUniversalClock(const SimState& state, SimPc::HostSeconds host_seconds = host_seconds_now);

  DosDate read_dos_date() override;
  DosTime read_dos_time() override;
  ClockResult<> set_dos_date(int16_t year, int16_t month, int16_t day) override;
  ClockResult<> set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) override;
  // One step of the system clock for both.
  ClockResult<> set_dos_date_time(const ClockFields& t) override;
  // The instant the RTC's second began plus the fraction, exactly (no 0.40 s rule, no pause).
  ClockResult<> set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second, double fraction) override;

  ClockResult<RtcTimeRegisters> read_rtc_time() override;
  ClockResult<> set_rtc_time(const RtcTimeRegisters& r) override;
  ClockResult<RtcDateRegisters> read_rtc_date() override;
  ClockResult<> set_rtc_date(const RtcDateRegisters& r) override;

  uint32_t read_tick_count() override;
  std::optional<double> seconds_until_dos_time(double time_of_day) override;

  UniversalSystemClock* universal_system_clock() override { return this; }
  CivilZone zone_now() override;
  void show_universal_plus(int64_t seconds) override { ahead_ = seconds; }
  ClockValue read_universal_time() override;

 private:
  // The system clock now and what the DOS clock shows of it.
  struct Shown {
    double system = 0;       // UTC seconds since 1970
    double shown = 0;        // local seconds since 1970
    int32_t offset = 0;      // shown - system
    double time_of_day = 0;  // seconds since the shown midnight
  };
  Shown shown_now();
  // How far ahead of an instant the DOS clock shows it (seconds).
  int32_t offset_shown_at(int64_t instant);
  // The instant shown as the local seconds given; present_offset that of the reading they came
  // from (only local time needs it, around a change of the zone's).
  int64_t instant_shown_as(int64_t local_seconds, int32_t present_offset);
  const ZoneRules& zone();
  ClockResult<> step_system_clock(double seconds);

  std::optional<ZoneRules> zone_;
  std::optional<int64_t> ahead_;
  // The instant (system clock seconds) the last reading of the time of day showed, its tick and
  // hundredth cut.
  std::optional<double> last_shown_;
};

}  // namespace tks

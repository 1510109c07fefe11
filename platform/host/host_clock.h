// The real machine's clocks as the programs see a PC's.
//
// The DOS clock is CLOCK_REALTIME, which counts Universal time, shown as HostTimeView says: in
// the process's local time zone until the program names its time mode, then in that mode. It
// reads in timer ticks since the shown midnight as DOS keeps it, and is stepped inside the kernel.
// The DOS rules hold: only valid dates of 1980 to 2099 and valid times of day are accepted.
// The kernel's clock runs continuously where the PC's counts ticks, so a correction (date and
// time at once) moves it by exactly what the fields moved from the reading they were computed
// from: the part of a tick that reading cut, and the time between reading and setting, are kept,
// as the PC's timer keeps its phase when DOS sets the time.
// Setting the system clock takes the right to do so (root, or the capability CAP_SYS_TIME);
// without it the set is refused with the reason, so that the adjustment is reported as not
// made.
//
// The RTC is the kernel's RTC device (host_rtc.h), shown the same way; the tick count follows
// the DOS clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock_device.h"
#include "platform/host/host_rtc.h"
#include "platform/host/host_system_calls.h"

namespace tks {

class HostClock : public ClockDevice, public UniversalSystemClock {
 public:
  explicit HostClock(HostSystemCalls& calls, HostRtcOptions rtc_options = {});

  DosDate read_dos_date() override;
  DosTime read_dos_time() override;
  ClockResult<> set_dos_date(int16_t year, int16_t month, int16_t day) override;
  ClockResult<> set_dos_time(int16_t hour, int16_t minute, int16_t second, int16_t hundredths) override;
  // One step of the system clock for both.
  ClockResult<> set_dos_date_time(const ClockFields& t) override;
  // The instant the RTC's second began plus the fraction, exactly (no 0.40 s rule, no pause).
  ClockResult<> set_dos_time_after_rtc_second(int16_t hour, int16_t minute, int16_t second, double fraction) override;

  ClockResult<RtcTimeRegisters> read_rtc_time() override { return rtc_.read_time(); }
  ClockResult<> set_rtc_time(const RtcTimeRegisters& r) override { return rtc_.set_time(r); }
  ClockResult<RtcDateRegisters> read_rtc_date() override { return rtc_.read_date(); }
  ClockResult<> set_rtc_date(const RtcDateRegisters& r) override { return rtc_.set_date(r); }
  ClockResult<> wait_rtc_update(double max_seconds) override { return rtc_.wait_update(max_seconds); }

  uint32_t read_tick_count() override;
  std::optional<double> seconds_until_dos_time(double time_of_day) override;
  void pause(double seconds) override { host_sleep(calls_, seconds); }

  // Gives the RTC back to the kernel until its next use (see HostRtc::release).
  void release_rtc() { rtc_.release(); }

  UniversalSystemClock* universal_system_clock() override { return this; }
  CivilZone zone_now() override;
  void show_universal_plus(int64_t seconds) override { view_.show_universal_plus(seconds); }
  ClockValue read_universal_time() override;

 private:
  struct ShownNow {
    timespec instant{};
    tm fields{};
  };
  ShownNow shown_now();
  // Sets the system clock; the reason when it refuses.
  ClockResult<> set_system_clock(const timespec& t);
  // The instant the DOS clock shows as this time of day on the date it shows now; refused when
  // the zone has no such time.
  ClockResult<time_t> instant_today_at(int hour, int minute, int second);
  // Moves the system clock by step_ns from where it stands.
  ClockResult<> step_system_clock(int64_t step_ns);

  HostSystemCalls& calls_;
  HostTimeView view_;
  HostRtc rtc_;
  // The instant (UTC nanoseconds) the last reading of the time of day showed, cut to its tick.
  std::optional<int64_t> last_shown_ns_;
};

}  // namespace tks

// The real machine's RTC through the kernel's RTC device (/dev/rtc0, else /dev/rtc), in the
// register form the programs use: packed BCD fields in the DOS clock's time scale.
//
// Linux keeps the RTC in UTC or in local time, as the third line of /etc/adjtime says ("UTC" or
// "LOCAL", UTC when the file or the line is missing, as hwclock reads it). The programs see the
// RTC as a DOS PC's, in the DOS clock's time scale (the HostTimeView it shares with the DOS
// clock), so the fields are converted on the way in and out.
//
// Setting a CMOS RTC (the PC's MC146818 and its successors, the kernel's rtc_cmos driver) resets
// its divider: the next second begins 500 ms after the write, not a second after it. A write
// therefore waits until half a second before the moment the written time should begin, as
// hwclock does, so that an RTC set to h:m:s right after its second began really starts h:m:s+1
// a second later. For the same reason a write that would not change anything is left out.
//
// The kernel lets one process at a time have the device open. It is opened at its first use and
// held until the object goes (the end of the run), so that a program that opens it now and then
// (hwclock, a monitor) cannot take it away between two steps of one correction: an RTC found at
// start is the RTC to the end. An RTC held by another program when it is first needed is waited
// for a few seconds; after that it is "unavailable", which is not the same as absent: a failed
// read never passes for a time. It is given back while a command the program runs (a
// battery-clock command may be hwclock) has the machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clock_device.h"
#include "platform/host/host_local_time.h"
#include "platform/host/host_system_calls.h"

namespace tks {

enum class RtcTimeScale { kUtc, kLocal };

// The time scale named by /etc/adjtime's text (nothing: no file).
RtcTimeScale rtc_time_scale_of_adjtime(const std::optional<std::string>& adjtime_text);

struct HostRtcOptions {
  std::vector<std::string> device_paths{"/dev/rtc0", "/dev/rtc"};
  std::string adjtime_path = "/etc/adjtime";
};

class HostRtc {
 public:
  // `shown`: the view the DOS clock shows its time in; without one, local time.
  explicit HostRtc(HostSystemCalls& calls, HostRtcOptions options = {}, HostTimeView* shown = nullptr);
  ~HostRtc();
  HostRtc(const HostRtc&) = delete;
  HostRtc& operator=(const HostRtc&) = delete;

  // All-zero registers when there is no RTC; refused with the reason when it is there but cannot
  // be used (held by another program, a read that failed).
  ClockResult<RtcTimeRegisters> read_time();
  ClockResult<RtcDateRegisters> read_date();

  // "It is now h:m:s.00" on the RTC's present date. The daylight-saving option byte of the PC
  // BIOS has no counterpart here and is dropped. With no RTC there is nothing to set, and a time
  // of day out of range is dropped: both count as done.
  ClockResult<> set_time(const RtcTimeRegisters& r);
  // A new date; the time of day, and the phase of the second, run on.
  ClockResult<> set_date(const RtcDateRegisters& r);

  // Returns just after the RTC began a new second: woken by the update interrupt where the driver
  // has one that works, else by reading the time every millisecond. The interrupt wakes the wait
  // late by the kernel's latency; the first time, the wait goes on to the next second, found by
  // reading from just before it, and from then on (for a few seconds) each edge is expected and
  // found that way. False when no new second began within max_seconds (a stopped RTC) or there
  // is no RTC (kRtcStopped); refused with the reason when the RTC cannot be had.
  ClockResult<> wait_update(double max_seconds);

  // The monotonic moment at which the second the RTC was last seen (or set) to begin began, when
  // that was in the last few seconds: the second a wait for the RTC's next second just found.
  std::optional<double> last_second_began_at();

  // Closes the device until its next use, for a command the program runs that may need it
  // (hwclock). The phase of its second, once seen, is still known.
  void release();

  RtcTimeScale time_scale() const { return scale_; }

 private:
  // The RTC read "rtc_seconds" (its own fields counted as if UTC) at this monotonic moment.
  struct Edge {
    double monotonic = 0;
    time_t rtc_seconds = 0;
    // The moment is exact (to a millisecond): found between two close reads, written on an edge
    // known exactly, or counted on from one. An edge only woken by the update interrupt comes with
    // the interrupt's lateness, milliseconds in a virtual machine.
    bool exact = false;
  };
  // The edge just seen at `moment`, reading `rtc_seconds`; counted on from a fresh exact edge
  // where there is one and the moment itself is not exact.
  Edge seen_edge(double moment, time_t rtc_seconds, bool exact);

  // The held descriptor, opened at the first call; -1 when there is no RTC or it is unavailable
  // (unavailable_ then says why).
  int device();
  // The same for a set: -1 when there is no RTC (nothing to set); refused when it is unavailable.
  ClockResult<int> device_for_set();
  // Why the RTC is unavailable when a read of it has just failed.
  ClockRefusal read_failure();
  std::optional<time_t> read_seconds(int fd);
  // The present reading, for a set; refused when it cannot be read.
  ClockResult<time_t> reading_for_set(int fd);
  bool wait_update_on(int fd, double max_seconds);
  bool wait_for_interrupt(int fd, double deadline);
  // Reads the RTC until its second changes or the deadline passes: every millisecond, and from
  // the monotonic moment `fine_from` on every tenth of one.
  bool poll_for_edge(int fd, double deadline, double fine_from);
  // After an edge woken by the interrupt: the next one found by reading, to know the phase exactly.
  void refine_edge(int fd, double deadline);
  std::optional<Edge> fresh_edge();
  double set_lag(int fd);
  // Makes the RTC read rtc_seconds at the monotonic moment given and run on from there.
  ClockResult<> write_phase(int fd, const Edge& edge);

  LocalTimeFields view_of(time_t rtc_seconds, int& dst);
  // The RTC's time in the DOS clock's time scale; nothing when there is no RTC to read, refused
  // when it cannot be read.
  ClockResult<std::optional<LocalTimeFields>> read_view();
  std::optional<time_t> rtc_seconds_of_view(const LocalTimeFields& f, int prefer_dst);

  // The instant of fields an RTC kept in local time holds, and the fields it holds at an instant.
  std::optional<time_t> instant_of_local_rtc(time_t rtc_seconds);
  time_t local_rtc_at(time_t instant);

  HostSystemCalls& calls_;
  HostRtcOptions options_;
  RtcTimeScale scale_;
  HostTimeView own_view_;
  HostTimeView& view_;
  std::optional<double> set_lag_;
  std::optional<Edge> edge_;
  bool interrupt_fails_ = false;  // the driver takes RTC_UIE_ON, but no interrupt comes
  int fd_ = -1;
  bool busy_once_ = false;  // a wait for the busy RTC has already failed in this run
  // Why the RTC that is there could not be used by the last operation: held by another program,
  // or a read that failed. Empty when it could, or when there is no RTC at all.
  std::string unavailable_;
};

}  // namespace tks

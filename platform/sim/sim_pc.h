// The simulated PC's state file, shared by every process that uses the PC at once (ticksmith,
// tksmodem, tkssim, a battery-clock command run as a child).
//
// Reads are cheap: the file is loaded again only when it has been replaced since the last load,
// which one stat() tells. Every change takes an exclusive flock() on "<state>.lock", loads the
// newest state, changes it and renames a complete new file over the old one, so a reader always
// sees one whole state. The speaker's tones go to "<state>.tones", one "HZ MS" line each.
//
// A PC made from a state alone lives in its SimPc object: it changes in memory, never touches a
// file, and no other process sees it (the fuzz targets, which run thousands of PCs a second).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/sim/sim_state.h"

namespace tks {

// The state file the programs use: TKS_SIM, else tkssim.dat in the TKS directory (blanks around
// TKS ignored), else tkssim.dat in the current directory.
std::string sim_state_path();

// Seconds since 1970 of the host's clock (read only, never set).
double host_seconds_now();
// Sleeps the given time without spinning (nanosleep, resumed after signals).
void sleep_seconds(double seconds);

// What "tkssim new" sets up.
struct SimNewOptions {
  std::optional<double> at_local;  // true local standard time, local seconds since 1970; default: host now
  double zone_hours = 0;
  double dos_drift_ppm = 0, rtc_drift_ppm = 0, battery_drift_ppm = 0;
  double dos_offset = 0, rtc_offset = 0, battery_offset = 0;  // initial errors, + ahead
  bool rtc_present = true;
  bool rtc_stopped = false;
  SimTimeFlow time_flow = SimTimeFlow::kFrozen;
  double speed = 1;
  // A system clock that counts Universal time, shown in this zone's local time; its offset and
  // the RTC's are then errors against true UTC.
  bool universal_system_clock = false;
  std::string zone_name;
};

// A fresh PC whose clocks read true local standard time plus their offsets (on a PC with a
// Universal-time system clock, the DOS clock and the RTC true UTC plus theirs).
SimState make_sim_state(const SimNewOptions& options, double host_now);

class SimPc {
 public:
  // Where the host's present time comes from, in seconds since 1970 (the real clock, or a test's).
  using HostSeconds = std::function<double()>;

  // Opens the PC whose state file is at path; throws std::runtime_error when there is none.
  explicit SimPc(std::string path, HostSeconds host_seconds = host_seconds_now);
  // A PC in memory only, starting from state; path() is empty.
  explicit SimPc(const SimState& state, HostSeconds host_seconds = host_seconds_now);
  ~SimPc();
  SimPc(const SimPc&) = delete;
  SimPc& operator=(const SimPc&) = delete;

  // Creates or replaces the PC at path; its tone record starts empty.
  static void create(const std::string& path, const SimState& state);

  const std::string& path() const { return path_; }
  bool in_memory() const { return in_memory_; }
  // The newest state (reloaded when another process changed it).
  const SimState& state();
  // True UTC now.
  double true_time();
  double host_now() const { return host_seconds_(); }

  // Runs change on the newest state with the present true time, under the lock, and stores the
  // result. Throws std::runtime_error when the file cannot be written.
  void update(const std::function<void(SimState&, double now)>& change);

  // Moves true time on: frozen, the time is added; real, the anchor is shifted.
  void advance(double seconds);
  // The DOS clock takes the battery clock's reading, set as the battery-clock command sets it
  // through DOS: to the nearest tick, the timer keeping its phase. A Universal-time system clock is
  // set to the battery clock's time less the zone (the standard time it keeps), exactly.
  void battery_to_dos();
  // The DOS clock takes the RTC's whole seconds, as at power-on (cut to the tick in the same way;
  // a Universal-time system clock takes them as they are, both counting UTC). Throws when there
  // is no RTC.
  void boot();

  void add_tone(int hertz, int milliseconds);
  // The "HZ MS" lines of every tone so far.
  std::string tones_text() const;

 private:
  struct Signature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtime_ns = -1;
    bool operator==(const Signature&) const = default;
  };

  void refresh();
  void load();
  void store(const SimState& state);
  int lock() const;

  std::string path_;
  HostSeconds host_seconds_;
  SimState state_;
  bool in_memory_ = false;
  std::string memory_tones_;  // in memory: the "HZ MS" lines
  // The file last loaded or written stays open: while it is, its inode number cannot be reused,
  // so a replaced file always shows a new inode, even within one timestamp tick.
  int held_fd_ = -1;
  Signature held_;
  static constexpr double kFreshFor = 0.001;  // seconds
  double checked_at_ = -1.0;                  // monotonic seconds of the last look at the file
  uint64_t changes_checked_ = 0;              // this process's changes to PCs at that look
};

}  // namespace tks

#include "platform/sim/sim_pc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace tks {
namespace {

// Changes this process has made to any PC's file, so that a SimPc that looked at its file a
// moment ago still looks again after another SimPc here changed it.
std::atomic<uint64_t> g_changes_here{0};

std::string system_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string trimmed(const char* text) {
  std::string s = text == nullptr ? "" : text;
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string read_all(int fd, const std::string& path) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(system_error("cannot read", path));
    }
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

void write_all(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(system_error("cannot write", path));
    }
    done += static_cast<size_t>(n);
  }
}

// Holds the PC's lock for one change.
class LockGuard {
 public:
  explicit LockGuard(int fd) : fd_(fd) {}
  ~LockGuard() { ::close(fd_); }  // closing releases the flock
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  int fd_;
};

int open_lock(const std::string& path) {
  const std::string lock_path = path + ".lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error(system_error("cannot open", lock_path));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      throw std::runtime_error(system_error("cannot lock", lock_path));
    }
  }
  return fd;
}

// Writes text to a new file beside path and renames it over path. Returns the new file, still
// open.
int replace_file(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error(system_error("cannot create a file beside", path));
  try {
    ::fchmod(fd, 0644);
    write_all(fd, text, temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      throw std::runtime_error(system_error("cannot replace", path));
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ++g_changes_here;
  return fd;
}

}  // namespace

std::string sim_state_path() {
  const char* sim = std::getenv("TKS_SIM");
  if (sim != nullptr && *sim != '\0') return sim;
  const std::string dir = trimmed(std::getenv("TKS"));
  if (!dir.empty()) return dir.back() == '/' ? dir + "tkssim.dat" : dir + "/tkssim.dat";
  return "tkssim.dat";
}

double host_seconds_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleep_seconds(double seconds) {
  if (!(seconds > 0)) return;
  timespec left{};
  left.tv_sec = static_cast<time_t>(std::floor(seconds));
  left.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  if (left.tv_nsec > 999999999) left.tv_nsec = 999999999;
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

SimState make_sim_state(const SimNewOptions& o, double host_now) {
  SimState s;
  s.time_flow = o.time_flow;
  s.speed = o.speed;
  s.zone_hours = o.zone_hours;
  s.true_utc = o.at_local ? *o.at_local - o.zone_hours * 3600.0 : host_now;
  s.anchor_host = host_now;
  const double local = s.true_utc + o.zone_hours * 3600.0;
  s.universal_system_clock = o.universal_system_clock;
  if (o.universal_system_clock) s.zone_name = o.zone_name;
  // The time the DOS clock and the RTC count: local standard time, or UTC under a system clock
  // that counts it.
  const double counted = o.universal_system_clock ? s.true_utc : local;
  s.dos.drift_ppm = o.dos_drift_ppm;
  // A new PC's timer stands where its offset puts it, part of a tick and all.
  sim_set_clock(s.dos, counted + o.dos_offset, s.true_utc);
  s.rtc_present = o.rtc_present;
  s.rtc.stopped = o.rtc_stopped;
  s.rtc.drift_ppm = o.rtc_drift_ppm;
  sim_set_clock(s.rtc, counted + o.rtc_offset, s.true_utc);
  s.battery.drift_ppm = o.battery_drift_ppm;
  sim_set_clock(s.battery, local + o.battery_offset, s.true_utc);
  return s;
}

SimPc::SimPc(std::string path, HostSeconds host_seconds) : path_(std::move(path)), host_seconds_(std::move(host_seconds)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      throw std::runtime_error("no simulated PC at " + path_ + ": run \"tkssim new\" first");
    }
    throw std::runtime_error(system_error("cannot reach the simulated PC at", path_));
  }
  load();
}

SimPc::SimPc(const SimState& state, HostSeconds host_seconds)
    : host_seconds_(std::move(host_seconds)), state_(state), in_memory_(true) {}

SimPc::~SimPc() {
  if (held_fd_ >= 0) ::close(held_fd_);
}

void SimPc::create(const std::string& path, const SimState& state) {
  LockGuard guard(open_lock(path));
  ::close(replace_file(path, format_sim_state(state)));
  const std::string tones = path + ".tones";
  const int fd = ::open(tones.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(system_error("cannot create", tones));
  ::close(fd);
}

void SimPc::load() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(system_error("cannot open the simulated PC", path_));
  struct stat st {};
  std::string text;
  try {
    if (::fstat(fd, &st) != 0) throw std::runtime_error(system_error("cannot examine", path_));
    text = read_all(fd, path_);
    state_ = parse_sim_state(text);
  } catch (const std::runtime_error& e) {
    ::close(fd);
    throw std::runtime_error(path_ + ": not a simulated PC: " + e.what());
  }
  if (held_fd_ >= 0) ::close(held_fd_);
  held_fd_ = fd;
  held_ = {st.st_dev, st.st_ino, st.st_size,
           static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

void SimPc::refresh() {
  if (in_memory_) return;  // nobody else can have changed it
  struct stat st {};
  // A file that has gone away (a test cleaning up) leaves the last state in force.
  if (::stat(path_.c_str(), &st) != 0) return;
  const Signature now{st.st_dev, st.st_ino, st.st_size,
                      static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  if (now != held_) load();
}

void SimPc::store(const SimState& state) {
  const int fd = replace_file(path_, format_sim_state(state));
  struct stat st {};
  ::fstat(fd, &st);
  if (held_fd_ >= 0) ::close(held_fd_);
  held_fd_ = fd;
  held_ = {st.st_dev, st.st_ino, st.st_size,
           static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  state_ = state;
}

int SimPc::lock() const { return open_lock(path_); }

const SimState& SimPc::state() {
  // A look within the last millisecond is new enough, unless this process has changed a PC since:
  // the live display reads the clock several times a wake-up, and another process's change is
  // then seen at most that much later, as if it had come that much later.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  const uint64_t changes = g_changes_here.load();
  if (!(seconds - checked_at_ < kFreshFor) || changes != changes_checked_) {
    refresh();
    checked_at_ = seconds;
    changes_checked_ = changes;
  }
  return state_;
}

double SimPc::true_time() { return sim_true_time(state(), host_seconds_()); }

void SimPc::update(const std::function<void(SimState&, double now)>& change) {
  if (in_memory_) {
    SimState next = state_;
    change(next, sim_true_time(next, host_seconds_()));
    state_ = next;
    return;
  }
  LockGuard guard(lock());
  refresh();
  SimState next = state_;
  change(next, sim_true_time(next, host_seconds_()));
  store(next);
}

void SimPc::advance(double seconds) {
  update([seconds](SimState& s, double) { s.true_utc += seconds; });
}

void SimPc::battery_to_dos() {
  update([](SimState& s, double now) {
    const double battery = sim_clock_reading(s.battery, now);
    if (s.universal_system_clock) {
      sim_set_clock(s.dos, battery - s.zone_hours * 3600.0, now);
    } else {
      sim_set_dos_nearest(s, battery, now);
    }
  });
}

void SimPc::boot() {
  update([](SimState& s, double now) {
    if (!s.rtc_present) throw std::runtime_error("this PC has no RTC to set the DOS clock from");
    const double rtc = std::floor(sim_clock_reading(s.rtc, now));
    if (s.universal_system_clock) {
      sim_set_clock(s.dos, rtc, now);
    } else {
      sim_set_dos(s, rtc, now);
    }
  });
}

void SimPc::add_tone(int hertz, int milliseconds) {
  if (in_memory_) {
    memory_tones_ += std::to_string(hertz) + " " + std::to_string(milliseconds) + "\n";
    return;
  }
  LockGuard guard(lock());
  const std::string tones = path_ + ".tones";
  const int fd = ::open(tones.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(system_error("cannot open", tones));
  try {
    write_all(fd, std::to_string(hertz) + " " + std::to_string(milliseconds) + "\n", tones);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

std::string SimPc::tones_text() const {
  if (in_memory_) return memory_tones_;
  const std::string tones = path_ + ".tones";
  const int fd = ::open(tones.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return "";
    throw std::runtime_error(system_error("cannot open", tones));
  }
  std::string text;
  try {
    text = read_all(fd, tones);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return text;
}

}  // namespace tks

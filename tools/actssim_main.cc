// actssim: a Hayes modem with the NIST Automated Computer Time Service behind it, on a
// pseudo-terminal. It is the far end of the line for the tests of tksmodem and for demonstrations:
//
//   actssim --link PATH [--clock sim|host] [--fault NAME] [--once]
//           [--line-delay MS] [--dst CODE] [--leap FLAG] [--dut1 TENTHS]
//
// PATH becomes a symbolic link to the pseudo-terminal; point TKS_COM1 or TKS_COM2 at it. The
// modem and the service are in acts_modem.h and acts_call.h; this file is the device and the
// clock around them: it reads what the caller writes, hands it over with the true time, sleeps
// until the next thing is due, and writes what has reached the caller by then.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/program_info.h"
#include "platform/sim/sim_pc.h"
#include "tools/acts_modem.h"

namespace tks {
namespace {

constexpr const char* kUsage =
    "usage: actssim --link PATH [--clock sim|host] [--fault NAME] [--once]\n"
    "               [--line-delay MS] [--dst CODE] [--leap FLAG] [--dut1 TENTHS]\n"
    "       actssim --help | -h | --version\n"
    "\n"
    "A Hayes modem and the NIST dial-up time service on a pseudo-terminal linked at PATH. The\n"
    "service sends a time-code line a second, its on-time marker \"*\" 45 ms before the second it\n"
    "names; once the caller has echoed three markers in a row it sends \"#\", advanced by the\n"
    "line delay it measured from the echoes. A line slower than 600 bit/s gets NO CARRIER.\n"
    "  --clock sim      the true time of the simulated PC (TKS_SIM, $TKS/tkssim.dat), which must\n"
    "                   run in real time; the default when TKS_CLOCK=sim\n"
    "  --clock host     the host's clock; the default otherwise\n"
    "  --once           end when the first caller has hung up\n"
    "  --line-delay MS  the telephone line's delay each way, milliseconds (default 30)\n"
    "  --dst CODE       the daylight-saving code 00 to 99 instead of the date's\n"
    "  --leap FLAG      the leap-second flag 0, 1 (a second added at the month's end) or 2 (one\n"
    "                   dropped) instead of the date's\n"
    "  --dut1 TENTHS    UT1 - UTC in tenths of a second, -8 to 8, instead of the date's\n"
    "  --fault NAME     busy, no-carrier, no-dialtone, no-answer: the modem's answer to ATD\n"
    "                   error: ERROR to every command\n"
    "                   silent: connects, then sends nothing\n"
    "                   garbage: random bytes, NULs and an over-long line, then the time code\n"
    "                   endless: a line that never ends\n"
    "                   hangup: NO CARRIER after four time-code lines\n"
    "                   drop: the line itself vanishes after four time-code lines\n"
    "                   y2k: the service's clock crosses into 2000-01-01 UTC during the call\n"
    "                   lost-echo: the caller's echoes never reach the service (markers stay *)\n"
    "\n"
    "Environment:\n"
    "  TKS_CLOCK      sim makes --clock sim the default\n"
    "  TKS_SIM, TKS   where the simulated PC's state is (TKS_SIM, else $TKS/tkssim.dat)\n"
    "\n"
    "Files: PATH, a symbolic link to the pseudo-terminal, removed at the end.\n"
    "\n"
    "Exit status: 0 stopped (SIGINT, SIGTERM, SIGHUP, or --once after the call), 1 a failure,\n"
    "2 a mistake in the command line.\n";

constexpr double kIdlePoll = 0.05;    // how often to look for a caller while there is none
constexpr double kLongestWait = 1.0;  // the longest sleep, so that a stop request is seen

volatile sig_atomic_t g_stop = 0;
extern "C" void request_stop(int) { g_stop = 1; }

void say(const std::string& text) { std::fprintf(stderr, "actssim: %s\n", text.c_str()); }

// The true time (UTC, seconds since 1970) and how many host seconds it takes to get to a moment.
class TrueClock {
 public:
  virtual ~TrueClock() = default;
  virtual double now() = 0;
  virtual double host_seconds_until(double true_time) = 0;
};

class HostTrueClock : public TrueClock {
 public:
  double now() override { return host_seconds_now(); }
  double host_seconds_until(double true_time) override { return true_time - host_seconds_now(); }
};

class SimTrueClock : public TrueClock {
 public:
  SimTrueClock() : pc_(sim_state_path()) {
    if (pc_.state().time_flow != SimTimeFlow::kReal) {
      throw std::runtime_error("the simulated PC's time is frozen; create it with \"tkssim new --time real\"");
    }
  }
  double now() override { return pc_.true_time(); }
  double host_seconds_until(double true_time) override { return (true_time - pc_.true_time()) / pc_.state().speed; }

 private:
  SimPc pc_;
};

// The pseudo-terminal and the link to its device.
class Line {
 public:
  explicit Line(std::string link) : link_(std::move(link)) { open_new(); }
  ~Line() {
    close_master();
    char target[256] = {};
    const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && slave_ == target) ::unlink(link_.c_str());
  }
  int fd() const { return master_; }

  // A fresh device under the same link: the old one is gone for whoever had it open.
  void open_new() {
    close_master();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    }
    slave_ = ::ptsname(master_);
    // Raw from the start, so that nothing is echoed or translated before the caller sets it up.
    const int slave = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
      termios t{};
      ::tcgetattr(slave, &t);
      ::cfmakeraw(&t);
      ::cfsetispeed(&t, B1200);
      ::cfsetospeed(&t, B1200);
      ::tcsetattr(slave, TCSANOW, &t);
      ::close(slave);
    }
    const std::string temporary = link_ + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(slave_.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link_.c_str()) != 0) {
      throw std::runtime_error("cannot link " + link_ + " to " + slave_ + ": " + std::strerror(errno));
    }
  }

  // The speed the caller set its side of the line to, in bits a second.
  int speed() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return 1200;
    const std::pair<speed_t, int> speeds[] = {
        {B50, 50},     {B75, 75},       {B110, 110},     {B134, 134},     {B150, 150},      {B200, 200},
        {B300, 300},   {B600, 600},     {B1200, 1200},   {B1800, 1800},   {B2400, 2400},    {B4800, 4800},
        {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto& [code, bits] : speeds) {
      if (cfgetospeed(&t) == code) return bits;
    }
    return 1200;
  }

 private:
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  std::string link_;
  std::string slave_;
  int master_ = -1;
};

timespec timeout_of(double seconds) {
  seconds = std::clamp(seconds, 0.0, kLongestWait);
  return {static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
}

// Runs the modem on the line until stopped; with once, until the first caller has gone.
void serve(Line& line, TrueClock& clock, ActsModem& modem, bool once) {
  bool caller = false;
  std::string unsent;  // what the line would not take yet
  while (!g_stop) {
    pollfd p{line.fd(), POLLIN, 0};
    if (!unsent.empty()) p.events |= POLLOUT;
    timespec timeout = timeout_of(unsent.empty() ? clock.host_seconds_until(modem.next_event()) : kIdlePoll);
    if (::ppoll(&p, 1, &timeout, nullptr) < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));

    char buffer[512];
    if (p.revents & POLLHUP) {
      if (caller) {
        // What the caller wrote before it hung up (its "%") is still there to be read.
        if (p.revents & POLLIN) {
          const ssize_t n = ::read(line.fd(), buffer, sizeof buffer);
          if (n > 0) modem.receive(std::string_view(buffer, static_cast<size_t>(n)), clock.now(), line.speed());
          modem.run_until(clock.now());
        }
        say("the caller hung up");
        modem.caller_left(clock.now());
        caller = false;
        unsent.clear();
        if (once) return;
      }
      sleep_seconds(kIdlePoll);  // nobody has the line open; look again in a moment
      continue;
    }
    if (!caller) {
      caller = true;
      modem.caller_arrived(clock.now());
      say("a caller opened the line");
    }
    if (p.revents & POLLIN) {
      const ssize_t n = ::read(line.fd(), buffer, sizeof buffer);
      if (n > 0) modem.receive(std::string_view(buffer, static_cast<size_t>(n)), clock.now(), line.speed());
    }
    unsent += modem.run_until(clock.now());
    if (!unsent.empty()) {
      const ssize_t n = ::write(line.fd(), unsent.data(), unsent.size());
      if (n > 0) unsent.erase(0, static_cast<size_t>(n));
    }
    if (modem.take_line_lost()) {
      line.open_new();
      caller = false;
      unsent.clear();
      if (once) return;
    }
  }
}

double number_option(std::string_view option, std::string_view text, double lowest, double highest) {
  const std::string value(text);
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (value.empty() || end != value.c_str() + value.size() || !(v >= lowest && v <= highest)) {
    throw std::invalid_argument(std::string(option) + " needs a number from " +
                                std::to_string(static_cast<int>(lowest)) + " to " +
                                std::to_string(static_cast<int>(highest)) + ", not \"" + value + "\"");
  }
  return v;
}

int whole_option(std::string_view option, std::string_view text, int lowest, int highest) {
  const double v = number_option(option, text, lowest, highest);
  if (v != std::floor(v)) throw std::invalid_argument(std::string(option) + " needs a whole number");
  return static_cast<int>(v);
}

int run(int argc, char** argv) {
  std::string link;
  const char* tks_clock = std::getenv("TKS_CLOCK");
  bool sim = tks_clock != nullptr && std::string_view(tks_clock) == "sim";
  ActsSettings settings;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--link") {
      link = value();
    } else if (arg == "--clock") {
      const std::string_view v = value();
      if (v != "sim" && v != "host") throw std::invalid_argument("--clock must be sim or host");
      sim = v == "sim";
    } else if (arg == "--fault") {
      const std::string_view v = value();
      const std::optional<ActsFault> fault = acts_fault_named(v);
      if (!fault) throw std::invalid_argument("unknown fault \"" + std::string(v) + "\"");
      settings.fault = *fault;
    } else if (arg == "--line-delay") {
      settings.line_delay = number_option(arg, value(), 0, 2000) / 1000.0;
    } else if (arg == "--dst") {
      settings.forced.dst = whole_option(arg, value(), 0, 99);
    } else if (arg == "--leap") {
      settings.forced.leap = whole_option(arg, value(), 0, 2);
    } else if (arg == "--dut1") {
      settings.forced.dut1_tenths = whole_option(arg, value(), -8, 8);
    } else if (arg == "--once") {
      once = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("actssim (TICKSMITH) " TKS_VERSION);
      return 0;
    } else {
      throw std::invalid_argument(std::string(arg.substr(0, 2) == "--" ? "unknown option" : "unknown argument") +
                                  " \"" + std::string(arg) + "\"");
    }
  }
  if (link.empty()) throw std::invalid_argument("--link PATH is needed");

  std::unique_ptr<TrueClock> clock;
  if (sim) {
    clock = std::make_unique<SimTrueClock>();
  } else {
    clock = std::make_unique<HostTrueClock>();
  }
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  Line line(link);
  say("ready at " + link);
  ActsModem modem(settings, say);
  serve(line, *clock, modem, once);
  return 0;
}

}  // namespace
}  // namespace tks

int main(int argc, char** argv) {
  try {
    return tks::run(argc, argv);
  } catch (const std::invalid_argument& e) {
    tks::tell_command_line_mistake("actssim", e.what(), tks::kUsage);
    return tks::kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "actssim: %s\n", e.what());
    return 1;
  }
}

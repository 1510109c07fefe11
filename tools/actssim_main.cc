// actssim: a Hayes modem with the NIST Automated Computer Time Service behind it, on a
// pseudo-terminal. It is the far end of the line for the tests of tksmodem and for demonstrations:
//
//   actssim --link PATH [--clock sim|host] [--fault NAME] [--once]
//
// PATH becomes a symbolic link to the pseudo-terminal; point TKS_COM1 or TKS_COM2 at it. In
// command mode the modem echoes what it gets and answers OK; ATD... connects after a second,
// and then the time service sends its greeting and a time-code line every second, the on-time
// marker at the very start of the second the line names. The marker is "*" until the caller has
// echoed three markers in a row, then "#", sent early by half the echo's round trip. The call
// ends when the caller sends "%", hangs up, or after 40 seconds.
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
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tools/acts_time_code.h"

namespace tks {
namespace {

constexpr const char* kUsage =
    "usage: actssim --link PATH [--clock sim|host] [--fault NAME] [--once]\n"
    "       actssim --help | -h | --version\n"
    "\n"
    "A Hayes modem and the NIST dial-up time service on a pseudo-terminal linked at PATH.\n"
    "  --clock sim    the true time of the simulated PC (TKS_SIM, $TKS/tkssim.dat), which must\n"
    "                 run in real time; the default when TKS_CLOCK=sim\n"
    "  --clock host   the host's clock; the default otherwise\n"
    "  --once         end when the first caller has hung up\n"
    "  --fault NAME   busy, no-carrier, no-dialtone, no-answer: the modem's answer to ATD\n"
    "                 error: ERROR to every command\n"
    "                 silent: connects, then sends nothing\n"
    "                 garbage: random bytes, NULs and an over-long line, then the time code\n"
    "                 endless: a line that never ends\n"
    "                 hangup: NO CARRIER after four time-code lines\n"
    "                 drop: the line itself vanishes after four time-code lines\n"
    "                 y2k: the service's clock crosses into 2000-01-01 UTC during the call\n"
    "\n"
    "Environment:\n"
    "  TKS_CLOCK      sim makes --clock sim the default\n"
    "  TKS_SIM, TKS   where the simulated PC's state is (TKS_SIM, else $TKS/tkssim.dat)\n"
    "\n"
    "Files: PATH, a symbolic link to the pseudo-terminal, removed at the end.\n"
    "\n"
    "Exit status: 0 stopped (SIGINT, SIGTERM, SIGHUP, or --once after the call), 1 a failure,\n"
    "2 a mistake in the command line.\n";

enum class Fault { kNone, kBusy, kNoCarrier, kNoDialtone, kNoAnswer, kError, kSilent, kGarbage, kEndless, kHangup, kDrop, kY2k };

struct FaultName {
  const char* name;
  Fault fault;
};
constexpr FaultName kFaults[] = {
    {"busy", Fault::kBusy},       {"no-carrier", Fault::kNoCarrier}, {"no-dialtone", Fault::kNoDialtone},
    {"no-answer", Fault::kNoAnswer}, {"error", Fault::kError},       {"silent", Fault::kSilent},
    {"garbage", Fault::kGarbage}, {"endless", Fault::kEndless},      {"hangup", Fault::kHangup},
    {"drop", Fault::kDrop},       {"y2k", Fault::kY2k},
};

constexpr double kConnectDelay = 1.0;   // from ATD to CONNECT
constexpr double kCallLength = 40.0;    // the service hangs up after this
constexpr int kLinesBeforeLineFault = 4;
constexpr double kIdlePoll = 0.05;      // how often to look for a caller while there is none
constexpr double kY2kStart = 946684800.0 - 8.0;  // the tenth line names 2000-01-01 00:00:03

volatile sig_atomic_t g_stop = 0;
extern "C" void request_stop(int) { g_stop = 1; }

void say(const char* format, const std::string& detail = "") {
  std::fprintf(stderr, "actssim: ");
  std::fprintf(stderr, format, detail.c_str());
  std::fputc('\n', stderr);
}

// The true time (UTC, seconds since 1970) and when, on the host's clock, a moment of it comes.
class TrueClock {
 public:
  virtual ~TrueClock() = default;
  virtual double now() = 0;
  virtual double host_at(double true_time) = 0;
};

class HostTrueClock : public TrueClock {
 public:
  double now() override { return host_seconds_now(); }
  double host_at(double true_time) override { return true_time; }
};

class SimTrueClock : public TrueClock {
 public:
  SimTrueClock() : pc_(sim_state_path()) {
    if (pc_.state().time_flow != SimTimeFlow::kReal) {
      throw std::runtime_error("the simulated PC's time is frozen; create it with \"tkssim new --time real\"");
    }
  }
  double now() override { return pc_.true_time(); }
  double host_at(double true_time) override {
    return pc_.host_now() + (true_time - pc_.true_time()) / pc_.state().speed;
  }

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

  // Characters a second at the speed the caller set.
  double characters_per_second() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return 120.0;
    const std::pair<speed_t, int> speeds[] = {{B300, 300},   {B600, 600},     {B1200, 1200},   {B2400, 2400},
                                              {B4800, 4800}, {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
                                              {B57600, 57600}, {B115200, 115200}};
    for (const auto& [code, bits] : speeds) {
      if (cfgetospeed(&t) == code) return bits / 10.0;
    }
    return 120.0;
  }
  int speed() const { return static_cast<int>(characters_per_second() * 10.0); }

 private:
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  std::string link_;
  std::string slave_;
  int master_ = -1;
};

// One queued piece of output; a marker is decided and timed when it is queued.
struct Output {
  std::string bytes;
  bool marker = false;
};

class Modem {
 public:
  Modem(Line& line, TrueClock& clock, Fault fault) : line_(line), clock_(clock), fault_(fault) {}

  // Runs until stopped; with once, until the first caller has gone.
  void run(bool once) {
    once_ = once;
    while (!g_stop && !finished_) {
      const double now = host_seconds_now();
      pollfd p{line_.fd(), POLLIN, 0};
      if (!output_.empty() && output_.begin()->first <= now) p.events |= POLLOUT;
      double wait = 1.0;
      if (!output_.empty()) wait = std::min(wait, output_.begin()->first - now);
      if (online_) wait = std::min(wait, next_line_host_ - now);
      wait = std::max(wait, 0.0);
      timespec timeout{static_cast<time_t>(wait), static_cast<long>((wait - std::floor(wait)) * 1e9)};
      if (::ppoll(&p, 1, &timeout, nullptr) < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));

      if (p.revents & POLLHUP) {
        // What the caller wrote before it hung up (its "%") is still there to be read.
        if (caller_ && (p.revents & POLLIN)) receive();
        if (caller_) {
          say("the caller hung up");
          caller_ = false;
          if (once_) return;
        }
        sleep_seconds(kIdlePoll);  // nobody has the line open; look again in a moment
        continue;
      }
      if (!caller_) {
        caller_ = true;
        reset();
        say("a caller opened the line");
      }
      if (p.revents & POLLIN) receive();
      if (online_) serve();
      send_due();
    }
  }

 private:
  void reset() {
    output_.clear();
    command_.clear();
    online_ = false;
    // What the caller has already sent stays: it may have written its first command at once.
  }

  void queue(double host_time, std::string bytes, bool marker = false) {
    output_.emplace(host_time, Output{std::move(bytes), marker});
  }
  void answer(double host_time, std::string_view word) { queue(host_time, "\r\n" + std::string(word) + "\r\n"); }

  void receive() {
    char buffer[512];
    const ssize_t n = ::read(line_.fd(), buffer, sizeof buffer);
    if (n <= 0) return;
    const double now = host_seconds_now();
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (online_) {
        received_online(c, now);
      } else {
        queue(now, std::string(1, c));  // command mode echoes
        if (c == '\r') {
          command(now);
        } else if (c != '\n' && command_.size() < 256) {
          command_ += c;
        }
      }
    }
  }

  void command(double now) {
    std::string text;
    for (const char c : command_) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    command_.clear();
    if (text.rfind("AT", 0) != 0) return;
    say("command %s", text);
    if (fault_ == Fault::kError) {
      answer(now + 0.05, "ERROR");
      return;
    }
    if (text.find('D', 2) == std::string::npos) {
      answer(now + (text.find('Z') != std::string::npos ? 0.2 : 0.05), "OK");
      return;
    }
    switch (fault_) {
      case Fault::kBusy: answer(now + 2.0, "BUSY"); return;
      case Fault::kNoCarrier: answer(now + 3.0, "NO CARRIER"); return;
      case Fault::kNoDialtone: answer(now + 1.0, "NO DIALTONE"); return;
      case Fault::kNoAnswer: answer(now + 4.0, "NO ANSWER"); return;
      default: break;
    }
    const double connected = now + kConnectDelay;
    answer(connected, "CONNECT " + std::to_string(line_.speed()));
    online_ = true;
    online_since_ = connected;
    characters_per_second_ = line_.characters_per_second();
    lines_sent_ = 0;
    echoes_in_row_ = 0;
    echo_pending_ = false;
    advance_ms_ = 45.0;
    const double true_connect = clock_.now() + kConnectDelay;
    offset_ = fault_ == Fault::kY2k ? kY2kStart - std::floor(true_connect) : 0.0;
    if (fault_ != Fault::kSilent) queue(connected, acts_header());
    if (fault_ == Fault::kGarbage) queue(connected + 0.1, garbage());
    next_second_ = static_cast<long long>(std::ceil(true_connect + 1.0));
    next_line_host_ = connected;
  }

  void received_online(char c, double now) {
    if (c == '%') {
      say("the caller ended the call");
      hang_up(now);
      return;
    }
    if ((c == '*' || c == '#') && echo_pending_) {
      echo_pending_ = false;
      ++echoes_in_row_;
      // Half the round trip is the line's delay one way: the advance of the next markers.
      advance_ms_ = (now - marker_sent_) * 1000.0 / 2.0;
    }
  }

  void hang_up(double now) {
    online_ = false;
    answer(now + 0.05, "NO CARRIER");
  }

  // Random bytes and NULs with no line end and no marker, then a line of 20000 characters.
  std::string garbage() {
    std::string bytes(300, '\0');
    std::uniform_int_distribution<int> byte(0, 255);
    while (bytes.size() < 3000) {
      const char c = static_cast<char>(byte(random_));
      if (c != '*' && c != '#' && c != '\r') bytes += c;
    }
    bytes += std::string(20000, 'Z');
    return bytes + "\r\n";
  }

  void serve() {
    const double now = host_seconds_now();
    if (fault_ != Fault::kSilent && fault_ != Fault::kEndless && now >= online_since_ + kCallLength) {
      say("the call has lasted 40 seconds");
      hang_up(now);
      return;
    }
    if (now < next_line_host_) return;
    if (fault_ == Fault::kSilent) {
      next_line_host_ = now + 1.0;
      return;
    }
    if (fault_ == Fault::kEndless) {
      std::uniform_int_distribution<int> printable(32, 126);
      std::string bytes;
      while (bytes.size() < 12) {
        const char c = static_cast<char>(printable(random_));
        if (c != '*' && c != '#') bytes += c;
      }
      queue(now, bytes);
      next_line_host_ = now + 0.1;
      return;
    }
    if (lines_sent_ == kLinesBeforeLineFault && (fault_ == Fault::kHangup || fault_ == Fault::kDrop)) {
      if (fault_ == Fault::kHangup) {
        say("the line drops: NO CARRIER");
        hang_up(now);
      } else {
        say("the line vanishes");
        send_due();
        line_.open_new();
        caller_ = false;
        online_ = false;
        output_.clear();
        finished_ = once_;
      }
      return;
    }
    queue_time_code(now);
  }

  // The next second's line: its characters at the line's speed, so that the marker goes out at
  // the start of that second (earlier by the advance once the caller's echoes have measured the
  // line).
  void queue_time_code(double now) {
    if (echo_pending_) echoes_in_row_ = 0;  // the last marker came back too late or not at all
    echo_pending_ = false;
    const bool corrected = echoes_in_row_ >= 3;
    const double advance = corrected ? advance_ms_ : 45.0;
    const std::string body = acts_time_code(next_second_ + static_cast<long long>(offset_), advance);
    const double marker_at = clock_.host_at(static_cast<double>(next_second_)) - (corrected ? advance / 1000.0 : 0.0);
    const double character = 1.0 / characters_per_second_;
    double at = marker_at - character * static_cast<double>(body.size());
    for (const char c : body) {
      queue(std::max(at, now), std::string(1, c));
      at += character;
    }
    queue(std::max(marker_at, now), std::string(1, corrected ? '#' : '*'), true);
    queue(std::max(marker_at + character, now), "\r\n");
    ++lines_sent_;
    ++next_second_;
    // The next line is queued just before its first character is due.
    next_line_host_ = clock_.host_at(static_cast<double>(next_second_)) - character * static_cast<double>(body.size() + 2) - 0.05;
  }

  void send_due() {
    const double now = host_seconds_now();
    while (!output_.empty() && output_.begin()->first <= now) {
      Output& out = output_.begin()->second;
      const ssize_t n = ::write(line_.fd(), out.bytes.data(), out.bytes.size());
      if (n < 0) return;  // the caller is not reading; try again when the line takes more
      if (static_cast<size_t>(n) < out.bytes.size()) {
        out.bytes.erase(0, static_cast<size_t>(n));
        return;
      }
      if (out.marker) {
        echo_pending_ = true;
        marker_sent_ = host_seconds_now();
      }
      output_.erase(output_.begin());
    }
  }

  Line& line_;
  TrueClock& clock_;
  Fault fault_;
  std::multimap<double, Output> output_;  // by host time; equal times keep their order
  std::string command_;
  std::mt19937 random_{1996};
  bool once_ = false;
  bool finished_ = false;
  bool caller_ = false;
  bool online_ = false;
  double online_since_ = 0;
  double characters_per_second_ = 120.0;
  double offset_ = 0;  // service time minus true time (y2k)
  long long next_second_ = 0;
  double next_line_host_ = 0;
  int lines_sent_ = 0;
  int echoes_in_row_ = 0;
  bool echo_pending_ = false;
  double marker_sent_ = 0;
  double advance_ms_ = 45.0;
};

int run(int argc, char** argv) {
  std::string link;
  const char* tks_clock = std::getenv("TKS_CLOCK");
  bool sim = tks_clock != nullptr && std::string_view(tks_clock) == "sim";
  Fault fault = Fault::kNone;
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
      const auto* found = std::find_if(std::begin(kFaults), std::end(kFaults), [&](const FaultName& f) { return v == f.name; });
      if (found == std::end(kFaults)) throw std::invalid_argument("unknown fault \"" + std::string(v) + "\"");
      fault = found->fault;
    } else if (arg == "--once") {
      once = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("actssim (TICKSMITH) " TKS_VERSION);
      return 0;
    } else {
      throw std::invalid_argument("unknown argument \"" + std::string(arg) + "\"");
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
  say("ready at %s", link);
  Modem modem(line, *clock, fault);
  modem.run(once);
  return 0;
}

}  // namespace
}  // namespace tks

int main(int argc, char** argv) {
  try {
    return tks::run(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "actssim: %s\n%s", e.what(), tks::kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "actssim: %s\n", e.what());
    return 1;
  }
}

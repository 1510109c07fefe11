// tkssim: creates and drives the simulated PC that ticksmith and tksmodem run on when
// TKS_CLOCK=sim. The PC lives in its state file (TKS_SIM, else tkssim.dat in the TKS directory,
// else in the current directory); every command loads it, acts and stores it under its lock.
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_state.h"
#include "platform/sim/sim_text.h"
#include "platform/sim/sim_universal_clock.h"
#include "platform/sim/sim_zone.h"

namespace tks {
namespace {

constexpr int kExitFailure = 1;

constexpr const char* kUsage =
    "usage: tkssim COMMAND [ARGUMENTS]\n"
    "\n"
    "Creates and drives the simulated PC in TKS_SIM, else $TKS/tkssim.dat, else ./tkssim.dat.\n"
    "\n"
    "  new [OPTIONS]          a new PC (replaces any PC already in the file)\n"
    "      --at \"YYYY-MM-DD HH:MM:SS[.ff]\"  true local standard time (default: the host's now)\n"
    "      --zone H           hours from UTC to local standard time (default 0)\n"
    "      --dos-drift PPM    --rtc-drift PPM    --battery-drift PPM\n"
    "                         rate errors, parts per million (+: the clock gains)\n"
    "      --dos-offset S     --rtc-offset S     --battery-offset S\n"
    "                         initial errors in seconds (+: the clock is ahead)\n"
    "      --no-rtc           a PC without a real-time clock\n"
    "      --rtc-stopped      an RTC that never moves on\n"
    "      --time frozen|real frozen (default): time moves only by advance and the programs'\n"
    "                         waits; real: time follows the host's clock times the speed\n"
    "      --speed K          real time runs K times as fast as the host's (default 1)\n"
    "      --utc --tz ZONE    a system clock that counts Universal time, shown in the local time\n"
    "                         of ZONE of the zone database (\"America/New_York\"), as Linux keeps\n"
    "                         it; the RTC counts UTC too, --zone defaults to ZONE's standard\n"
    "                         offset, and the DOS and RTC offsets are errors against true UTC\n"
    "  advance DURATION       true time moves on: 90, 90s, 15m, 2h, 10d, 0.5s\n"
    "  time frozen|real [--speed K]\n"
    "                         true time from now on stands still or follows the host's clock,\n"
    "                         going on from where it stands\n"
    "  show                   true time and every clock with its error, as key=value lines\n"
    "                         (with --utc: system_utc and system_error, the system clock; dos as\n"
    "                         the zone shows it, and dos_error and rtc_error against true UTC)\n"
    "  tz ZONE                with --utc: the machine's time zone becomes ZONE (a journey); the\n"
    "                         clocks show its local time, none of them moves\n"
    "  set-dos \"YYYY-MM-DD HH:MM:SS[.ff]\"  set the DOS clock as DATE and TIME would (with\n"
    "                         --utc: the system clock to that local time, as date -s would)\n"
    "  battery-to-dos         copy the add-on battery clock into the DOS clock\n"
    "  boot                   set the DOS clock from the RTC, as a power-on does\n"
    "  tones                  the speaker tones so far, one \"HZ MS\" line each\n"
    "  --help, -h, help       this text        --version   the version\n"
    "\n"
    "Environment:\n"
    "  TKS_SIM    the state file of the PC\n"
    "  TKS        the directory of tkssim.dat when TKS_SIM is unset\n"
    "\n"
    "Files: the state file and beside it STATE.lock (its lock) and STATE.tones (the tones).\n"
    "\n"
    "Exit status: 0 done, 1 the command failed (a line says why), 2 a mistake in the command\n"
    "line.\n";

// A mistake in the command line: reported with exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double number_argument(const std::string& option, const std::string& value) {
  const std::optional<double> v = parse_sim_number(value);
  if (!v) throw UsageError(option + " needs a number, not \"" + value + "\"");
  return *v;
}

double drift_argument(const std::string& option, const std::string& value) {
  const double v = number_argument(option, value);
  // A clock at -1000000 ppm or below would stand still or run backwards.
  if (v <= -1e6 || v >= 1e6) throw UsageError(option + " must lie between -1000000 and 1000000 ppm");
  return v;
}

// The zone's standard offset in hours at the true time a new PC starts at: --at is local standard
// time, so the offset is looked up at the instant it names by the offset found at a first guess.
double standard_hours_of(const ZoneRules& zone, const SimNewOptions& o, double host_now) {
  const auto hours_at = [&zone](double utc) {
    return standard_offset_of(zone.at(static_cast<int64_t>(std::floor(utc)))) / 3600.0;
  };
  if (!o.at_local) return hours_at(host_now);
  return hours_at(*o.at_local - hours_at(*o.at_local) * 3600.0);
}

ZoneRules zone_argument(const std::string& name) {
  try {
    return ZoneRules::load(name);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

int command_new(const std::vector<std::string>& args) {
  SimNewOptions o;
  bool zone_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inline_value;
    if (const size_t eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = option.substr(eq + 1);
      option = option.substr(0, eq);
    }
    const auto flag = [&] {
      if (inline_value) throw UsageError(option + " takes no value");
    };
    const auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    if (option == "--at") {
      const std::string text = value();
      const std::optional<SimTimeText> t = parse_sim_time_text(text);
      if (!t || !t->is_valid()) {
        throw UsageError("--at needs a date and time \"YYYY-MM-DD HH:MM:SS[.ff]\", not \"" + text + "\"");
      }
      o.at_local = sim_local_seconds(t->year, t->month, t->day, t->hour, t->minute, t->second, 0) + t->fraction();
    } else if (option == "--zone") {
      zone_given = true;
      o.zone_hours = number_argument(option, value());
      if (std::fabs(o.zone_hours) > 24) throw UsageError("--zone must lie between -24 and 24 hours");
    } else if (option == "--dos-drift") {
      o.dos_drift_ppm = drift_argument(option, value());
    } else if (option == "--rtc-drift") {
      o.rtc_drift_ppm = drift_argument(option, value());
    } else if (option == "--battery-drift") {
      o.battery_drift_ppm = drift_argument(option, value());
    } else if (option == "--dos-offset") {
      o.dos_offset = number_argument(option, value());
    } else if (option == "--rtc-offset") {
      o.rtc_offset = number_argument(option, value());
    } else if (option == "--battery-offset") {
      o.battery_offset = number_argument(option, value());
    } else if (option == "--no-rtc") {
      flag();
      o.rtc_present = false;
    } else if (option == "--rtc-stopped") {
      flag();
      o.rtc_stopped = true;
    } else if (option == "--time") {
      const std::string v = value();
      if (v == "frozen") {
        o.time_flow = SimTimeFlow::kFrozen;
      } else if (v == "real") {
        o.time_flow = SimTimeFlow::kReal;
      } else {
        throw UsageError("--time must be frozen or real, not \"" + v + "\"");
      }
    } else if (option == "--speed") {
      o.speed = number_argument(option, value());
      if (!(o.speed > 0)) throw UsageError("--speed must be greater than 0");
    } else if (option == "--utc") {
      flag();
      o.universal_system_clock = true;
    } else if (option == "--tz") {
      o.zone_name = value();
    } else {
      throw UsageError("unknown option \"" + args[i] + "\"");
    }
  }
  if (!o.rtc_present && o.rtc_stopped) throw UsageError("--no-rtc and --rtc-stopped exclude each other");
  if (o.universal_system_clock != !o.zone_name.empty()) throw UsageError("--utc and --tz ZONE go together");
  const double host_now = host_seconds_now();
  if (o.universal_system_clock) {
    const ZoneRules zone = zone_argument(o.zone_name);
    if (!zone_given) o.zone_hours = standard_hours_of(zone, o, host_now);
  }
  SimPc::create(sim_state_path(), make_sim_state(o, host_now));
  return 0;
}

void no_arguments(const std::vector<std::string>& args) {
  if (!args.empty()) throw UsageError("unexpected argument \"" + args.front() + "\"");
}

int command_advance(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("needs one DURATION (90, 90s, 15m, 2h, 10d)");
  const std::optional<double> seconds = parse_sim_duration(args[0]);
  if (!seconds) {
    throw UsageError("needs a duration such as 90, 90s, 15m, 2h or 10d, not \"" + args[0] + "\"");
  }
  SimPc pc(sim_state_path());
  pc.advance(*seconds);
  return 0;
}

// Switches the way time moves without a jump in it: the true time now is where it goes on from.
int command_time(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "frozen" && args[0] != "real")) throw UsageError("needs frozen or real");
  const SimTimeFlow flow = args[0] == "real" ? SimTimeFlow::kReal : SimTimeFlow::kFrozen;
  std::optional<double> speed;
  for (size_t i = 1; i < args.size(); i += 2) {  // --speed and its number
    if (args[i] != "--speed" || i + 1 >= args.size()) throw UsageError("unexpected argument \"" + args[i] + "\"");
    speed = number_argument(args[i], args[i + 1]);
    if (!(*speed > 0)) throw UsageError("--speed must be greater than 0");
  }
  SimPc pc(sim_state_path());
  pc.update([&](SimState& state, double) {
    const double host = pc.host_now();
    state.true_utc = sim_true_time(state, host);
    state.anchor_host = host;
    state.time_flow = flow;
    if (speed) state.speed = *speed;
  });
  return 0;
}

std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string dos_text(SimClock& clock) {
  const DosDate d = clock.read_dos_date();
  const DosTime t = clock.read_dos_time();
  return sim_time_text(ClockFields{d.year, d.month, d.day, t.hour, t.minute, t.second, t.hundredths});
}

int command_show(const std::vector<std::string>& args) {
  no_arguments(args);
  SimPc pc(sim_state_path());
  const SimState s = pc.state();
  const double host = pc.host_now();
  const double now = sim_true_time(s, host);
  const double local = now + s.zone_hours * 3600.0;
  const double dos = sim_clock_reading(s.dos, now);
  const double rtc = sim_clock_reading(s.rtc, now);
  const double battery = sim_clock_reading(s.battery, now);
  // The time the DOS clock's and the RTC's errors are taken against: true local standard time, or
  // true UTC under a system clock that counts it.
  const double counted = s.universal_system_clock ? now : local;
  int tones = 0;
  for (const char c : pc.tones_text()) tones += c == '\n';

  std::string out;
  const auto line = [&out](const std::string& key, const std::string& value) { out += key + "=" + value + "\n"; };
  line("state", pc.path());
  line("time", s.time_flow == SimTimeFlow::kReal ? "real" : "frozen");
  line("speed", number_text(s.speed));
  line("zone", number_text(s.zone_hours));
  line("system_clock", s.universal_system_clock ? "utc" : "dos");
  // The DOS clock as a program that names no time mode sees it: the system clock in the zone's
  // local time (a copy of the PC in memory, so that nothing is changed).
  std::optional<SimUniversalClock> universal;
  if (s.universal_system_clock) {
    universal.emplace(s, [host] { return host; });
    const ZoneTime zone = ZoneRules::load(s.zone_name).at(static_cast<int64_t>(std::floor(dos)));
    line("tz", s.zone_name);
    line("tz_abbreviation", zone.abbreviation);
    line("tz_hours", number_text(zone.utc_offset / 3600.0));
    line("system_utc", sim_time_text(dos));
    line("system_error", sim_error_text(dos - now));
  }
  line("true_utc", sim_time_text(now));
  line("true_local", sim_time_text(local));
  line("true_seconds", number_text(now));
  // What the PC shows (DOS in whole ticks, the RTC in whole seconds); errors from the clocks'
  // exact readings.
  line("dos", universal ? dos_text(*universal) : sim_time_text(sim_dos_fields(s, now)));
  line("dos_error", sim_error_text(dos - counted));
  line("dos_drift_ppm", number_text(s.dos.drift_ppm));
  line("dos_ticks", std::to_string(universal ? universal->read_tick_count() : sim_tick_count(s, now)));
  if (s.rtc_present) {
    line("rtc", sim_time_text(std::floor(rtc)));
    line("rtc_error", sim_error_text(rtc - counted));
  } else {
    line("rtc", "none");
    line("rtc_error", "none");
  }
  line("rtc_drift_ppm", number_text(s.rtc.drift_ppm));
  line("rtc_stopped", s.rtc.stopped ? "yes" : "no");
  line("battery", sim_time_text(battery));
  line("battery_error", sim_error_text(battery - local));
  line("battery_drift_ppm", number_text(s.battery.drift_ppm));
  line("tones", std::to_string(tones));
  std::fputs(out.c_str(), stdout);
  return 0;
}

std::string fields_text(const char* format, int a, int b, int c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

int command_set_dos(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("needs one \"YYYY-MM-DD HH:MM:SS[.ff]\"");
  const std::optional<SimTimeText> t = parse_sim_time_text(args[0]);
  if (!t || t->fraction_digits.size() > 2) {
    throw UsageError("needs a date and time \"YYYY-MM-DD HH:MM:SS[.ff]\", not \"" + args[0] + "\"");
  }
  if (!dos_accepts_date(t->year, t->month, t->day)) {
    throw std::runtime_error("DOS refuses the date " + fields_text("%04d-%02d-%02d", t->year, t->month, t->day) +
                             " (a real date of 1980 to 2099 only)");
  }
  // ".5" is 50 hundredths, ".05" five.
  const std::string digits = (t->fraction_digits + "00").substr(0, 2);
  const int hundredths = (digits[0] - '0') * 10 + (digits[1] - '0');
  if (!dos_accepts_time(t->hour, t->minute, t->second, hundredths)) {
    throw std::runtime_error("DOS refuses the time " + fields_text("%02d:%02d:%02d", t->hour, t->minute, t->second));
  }
  const double value = sim_local_seconds(t->year, t->month, t->day, t->hour, t->minute, t->second, hundredths);
  SimPc pc(sim_state_path());
  if (pc.state().universal_system_clock) {
    // The system clock is put at the instant the zone's local time names (a time that happens
    // twice at the offset it has now, as date -s takes it).
    const ZoneRules zone = ZoneRules::load(pc.state().zone_name);
    const auto local = static_cast<int64_t>(std::floor(value));
    pc.update([&](SimState& s, double now) {
      const int32_t offset = zone.at(static_cast<int64_t>(std::floor(sim_clock_reading(s.dos, now)))).utc_offset;
      sim_set_clock(s.dos, static_cast<double>(zone.instant_of_local(local, offset)) + hundredths / 100.0, now);
    });
    return 0;
  }
  pc.update([value](SimState& s, double now) { sim_set_dos(s, value, now); });
  return 0;
}

// A journey, or the zone set anew: the clocks show the new zone's local time, and true local
// standard time is that of the new zone.
int command_tz(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("needs one ZONE of the zone database (\"Europe/London\")");
  const ZoneRules zone = zone_argument(args[0]);
  SimPc pc(sim_state_path());
  if (!pc.state().universal_system_clock) {
    throw std::runtime_error("this PC's DOS clock keeps local time itself: its zone is the programs' to set");
  }
  pc.update([&](SimState& s, double now) {
    s.zone_name = args[0];
    s.zone_hours = standard_offset_of(zone.at(static_cast<int64_t>(std::floor(now)))) / 3600.0;
  });
  return 0;
}

int command_battery_to_dos(const std::vector<std::string>& args) {
  no_arguments(args);
  SimPc pc(sim_state_path());
  pc.battery_to_dos();
  return 0;
}

int command_boot(const std::vector<std::string>& args) {
  no_arguments(args);
  SimPc pc(sim_state_path());
  pc.boot();
  return 0;
}

int command_tones(const std::vector<std::string>& args) {
  no_arguments(args);
  SimPc pc(sim_state_path());
  std::fputs(pc.tones_text().c_str(), stdout);
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::puts("tkssim (TICKSMITH) " TKS_VERSION);
    return 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  using Command = std::function<int(const std::vector<std::string>&)>;
  const std::pair<const char*, Command> commands[] = {
      {"new", command_new},   {"advance", command_advance}, {"time", command_time},
      {"show", command_show}, {"set-dos", command_set_dos}, {"battery-to-dos", command_battery_to_dos},
      {"boot", command_boot}, {"tones", command_tones},     {"tz", command_tz},
  };
  for (const auto& [name, handler] : commands) {
    if (command != name) continue;
    try {
      return handler(args);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "tkssim: %s: %s (see tkssim --help)\n", name, e.what());
      return kExitUsage;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tkssim: %s: %s\n", name, e.what());
      return kExitFailure;
    }
  }
  if (command.rfind("--", 0) == 0) return refuse_option("tkssim", command, kUsage);
  std::fprintf(stderr, "tkssim: unknown command \"%s\" (see tkssim --help)\n", command.c_str());
  return kExitUsage;
}

}  // namespace
}  // namespace tks

int main(int argc, char** argv) { return tks::run(argc, argv); }

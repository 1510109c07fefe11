// tksmodem's call against the simulated time service, both on one clock of the test's own, with
// the PC's clock on it too: where the stored correction lands, exactly, for a call whose last
// marker is "#" (advanced by the delay the service measured) and one whose last is "*" (45 ms,
// whatever the line's delay is).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/scripted_keyboard.h"
#include "modem/accessory.h"
#include "modem/modem_session.h"
#include "platform/sim/sim_platform.h"
#include "tools/acts_modem.h"

namespace tks {
namespace {

constexpr double kTick = 1.0 / kTicksPerSecond;

// The PC on the test's clock: its waits move that clock on instead of sleeping.
class PcOnTestClock : public ClockDevice {
 public:
  PcOnTestClock(const SimState& state, double& now) : pc_(state, [&now] { return now; }), now_(now) {}
  DosDate read_dos_date() override { return pc_.read_dos_date(); }
  DosTime read_dos_time() override { return pc_.read_dos_time(); }
  ClockResult<> set_dos_date(int16_t y, int16_t m, int16_t d) override { return pc_.set_dos_date(y, m, d); }
  ClockResult<> set_dos_time(int16_t h, int16_t m, int16_t s, int16_t c) override {
    return pc_.set_dos_time(h, m, s, c);
  }
  ClockResult<RtcTimeRegisters> read_rtc_time() override { return pc_.read_rtc_time(); }
  ClockResult<> set_rtc_time(const RtcTimeRegisters& r) override { return pc_.set_rtc_time(r); }
  ClockResult<RtcDateRegisters> read_rtc_date() override { return pc_.read_rtc_date(); }
  ClockResult<> set_rtc_date(const RtcDateRegisters& r) override { return pc_.set_rtc_date(r); }
  uint32_t read_tick_count() override { return pc_.read_tick_count(); }
  void pause(double seconds) override { now_ += seconds; }

 private:
  SimClock pc_;
  double& now_;
};

// The serial port, with the modem at its far end: waiting for input plays the modem's schedule.
class PortToModem : public SerialPort {
 public:
  PortToModem(ActsModem& modem, double& now) : modem_(modem), now_(now) { modem_.caller_arrived(now_); }
  void write(std::string_view bytes) override { modem_.receive(bytes, now_, 1200); }
  size_t waiting() override {
    input_ += modem_.run_until(now_);
    return input_.size();
  }
  char read_one() override {
    const char c = input_.front();
    input_.erase(0, 1);
    return c;
  }
  bool wait_for_input(double max_seconds) override {
    if (waiting() > 0) return true;
    now_ = std::max(now_, std::min(modem_.next_event(), now_ + max_seconds));
    return waiting() > 0;
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    modem_.caller_left(now_);
  }

 private:
  ActsModem& modem_;
  double& now_;
  std::string input_;
  bool closed_ = false;
};

struct CallResult {
  double correction;
  std::string last_line;
};

class ActsTksmodemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/acts-tksmodem-test-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // A call from a PC in U.S. Eastern standard time whose DOS clock is `clock_error` seconds off
  // (+: ahead), at true local time `local` (seconds since 1970).
  CallResult call(const ActsSettings& settings, double local, double clock_error, const char* method = nullptr,
                  const char* number = nullptr) {
    SimNewOptions o;
    o.zone_hours = -5;
    o.at_local = local;
    o.dos_offset = clock_error;
    o.time_flow = SimTimeFlow::kReal;
    now_ = local + 5 * 3600.0;  // true time is the test's clock
    PcOnTestClock clock(make_sim_state(o, now_), now_);
    Screen screen;
    ScriptedKeyboard keys;
    Console console(screen, keys, nullptr);
    Accessory a(clock, console);
    a.data_path = directory_ + "/tksdata.dat";
    create_data_file(a.data_path, true);
    load_accessory_data(a);
    set_default_settings(a);
    if (method != nullptr) a.modem_settings.set(setting::kDialMethod, method);
    if (number != nullptr) a.modem_settings.set(setting::kServiceNumber, number);
    a.clock_mode = -1.0;
    a.time_zone_hours = -5.0;
    a.timing.now = [this] { return now_; };
    a.timing.sleep = [this](double seconds) { now_ += seconds; };
    ActsModem modem(settings, [this](const std::string& line) { log_.push_back(line); });
    a.open_port = [&](std::string_view) -> std::unique_ptr<SerialPort> {
      return std::make_unique<PortToModem>(modem, now_);
    };
    screen.locate(19, 1);
    EXPECT_TRUE(call_time_service(a));
    return {a.time_service_correction, a.service_line};
  }

  std::string directory_;
  double now_ = 0;
  std::vector<std::string> log_;  // what the modem and the service said they did
};

// 1996-11-05 09:05:03 U.S. Eastern standard time.
constexpr double kLocal = 847184703.0;

// The clock is read by its tick count as each marker arrives, each reading the middle of its tick
// (and a single-precision time of day), so the correction lies within half a tick of the PC's
// error.
void expect_within_half_a_tick(double correction, double error) {
  EXPECT_NEAR(correction, error, kTick / 2 + 0.004);
}

TEST_F(ActsTksmodemTest, ACallEndingInHashLandsOnTheSecondWhateverTheDelay) {
  for (const double delay : {0.0, 0.030, 0.150, 0.400}) {
    ActsSettings settings;
    settings.line_delay = delay;
    const CallResult r = call(settings, kLocal, -2.5);
    EXPECT_EQ(r.last_line.back(), '#') << delay;
    expect_within_half_a_tick(r.correction, 2.5);
  }
}

TEST_F(ActsTksmodemTest, ACallEndingInStarLandsLateByTheDelayLessTheAdvance) {
  for (const double delay : {0.030, 0.200, 0.400}) {
    ActsSettings settings;
    settings.line_delay = delay;
    settings.fault = ActsFault::kLostEcho;
    const CallResult r = call(settings, kLocal, -2.5);
    EXPECT_EQ(r.last_line.back(), '*') << delay;
    expect_within_half_a_tick(r.correction, 2.5 - (delay - kDefaultAdvance));
  }
}

TEST_F(ActsTksmodemTest, ACallAcrossALeapSecondFindsThePcASecondAhead) {
  // 1998-12-31 18:59:46 Eastern, 23:59:46 UTC: the tenth marker comes after 23:59:60.
  const CallResult r = call(ActsSettings{}, 915148786.0 - 5 * 3600.0, 0.0);
  EXPECT_EQ(r.last_line.substr(6, 8), "99-01-01");
  expect_within_half_a_tick(r.correction, -1.0);
}

// Until CONNECT the text that comes in is the modem's: a "*" or "#" in its echo of the dial command
// is neither counted as a marker nor echoed (which would end the dialling, NO CARRIER); the call
// reads the service's ten markers and stores the same correction whatever the dial string holds.
TEST_F(ActsTksmodemTest, ADialStringWithStarOrHashReadsTenServiceMarkers) {
  const struct {
    const char* method;
    const char* number;
  } cases[] = {
      {"T", "1-303-494-4774"}, {"T", "*70,1-303-494-4774"}, {"T", "#31#1-303-494-4774"},
      {"P", "*70,1-303-494-4774"}, {"", "*70,#31#,1-303-494-4774"},
  };
  for (const auto& c : cases) {
    log_.clear();
    const CallResult r = call(ActsSettings{}, kLocal, -2.5, c.method, c.number);
    EXPECT_EQ(r.last_line.back(), '#') << c.number;
    expect_within_half_a_tick(r.correction, 2.5);
    for (const std::string& line : log_) EXPECT_EQ(line.find("dialling ended"), std::string::npos) << line;
    EXPECT_NE(std::find(log_.begin(), log_.end(), std::string("command ATD") + c.method + c.number), log_.end())
        << c.number;
  }
}

}  // namespace
}  // namespace tks

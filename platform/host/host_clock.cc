#include "platform/host/host_clock.h"

#include <time.h>

#include <cmath>

namespace tks {
namespace {

struct LocalNow {
  struct tm fields {};
  long nanoseconds = 0;
};

LocalNow local_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now;
  ::localtime_r(&ts.tv_sec, &now.fields);
  now.nanoseconds = ts.tv_nsec;
  return now;
}

class HostClock : public ClockDevice {
 public:
  DosDate read_dos_date() override {
    const LocalNow now = local_now();
    return {static_cast<int16_t>(now.fields.tm_year + 1900), static_cast<int16_t>(now.fields.tm_mon + 1),
            static_cast<int16_t>(now.fields.tm_mday), static_cast<int16_t>(now.fields.tm_wday)};
  }

  DosTime read_dos_time() override {
    // The DOS clock advances with the timer tick, so its hundredths step 5 or 6 at a time.
    const LocalNow now = local_now();
    const int seconds = (now.fields.tm_hour * 60 + now.fields.tm_min) * 60 + now.fields.tm_sec;
    const double exact = seconds + static_cast<double>(now.nanoseconds) * 1e-9;
    const double ticked = std::floor(exact * kTicksPerSecond) / kTicksPerSecond;
    const int hundredths = std::min(static_cast<int>(ticked * 100.0), seconds * 100 + 99);
    const int whole = std::max(hundredths, seconds * 100);
    return {static_cast<int16_t>(whole / 360000), static_cast<int16_t>(whole / 6000 % 60),
            static_cast<int16_t>(whole / 100 % 60), static_cast<int16_t>(whole % 100)};
  }

  int16_t set_dos_date(int16_t, int16_t, int16_t) override { return refuse(); }
  int16_t set_dos_time(int16_t, int16_t, int16_t, int16_t) override { return refuse(); }

  RtcTimeRegisters read_rtc_time() override { return {}; }
  void set_rtc_time(const RtcTimeRegisters&) override {}
  RtcDateRegisters read_rtc_date() override { return {}; }
  void set_rtc_date(const RtcDateRegisters&) override {}

  uint32_t read_tick_count() override {
    const LocalNow now = local_now();
    const int seconds = (now.fields.tm_hour * 60 + now.fields.tm_min) * 60 + now.fields.tm_sec;
    return static_cast<uint32_t>((seconds + static_cast<double>(now.nanoseconds) * 1e-9) * kTicksPerSecond);
  }

  void pause(double seconds) override {
    if (seconds <= 0) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    while (::nanosleep(&ts, &ts) != 0) {
    }
  }

  std::string last_set_failure() const override { return failure_; }

 private:
  int16_t refuse() {
    failure_ = "this build of TICKSMITH does not set the host's clock";
    return kDosRejected;
  }
  std::string failure_;
};

}  // namespace

std::unique_ptr<ClockDevice> make_host_clock() { return std::make_unique<HostClock>(); }

}  // namespace tks

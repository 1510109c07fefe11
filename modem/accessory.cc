// The accessory's run: colours, banner, the three-second window for the setup screen, the call
// and the final save.
#include "modem/accessory.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "modem/modem_session.h"
#include "modem/setup_screen.h"
#include "modem/time_code.h"

namespace tks {
namespace {

constexpr uint8_t kDoubleLine = 205;
constexpr double kSetupWindowSeconds = 3.0;
// How often the setup window looks at the keyboard. It also lets the PC's clock move on, which
// on a simulated PC in frozen time is what ends the window.
constexpr double kWindowPoll = 0.05;

// Six rows of 76 characters: five blanks and the product name in double-line box drawing.
constexpr const char* kBannerArt[6] = {
    "     ╔═════╗  ╔═══╗  ╔═════╗ ╔═╗ ╔═╗ ╔═════╗ ╔══╦══╗  ╔═══╗  ╔═════╗ ╔═╗ ╔═╗",
    "     ╚═╗ ╔═╝  ╚╗ ╔╝  ║ ╔═══╝ ║ ║╔╝╔╝ ║ ╔═══╝ ║ ╔╩╗ ║  ╚╗ ╔╝  ╚═╗ ╔═╝ ║ ║ ║ ║",
    "       ║ ║     ║ ║   ║ ║     ║ ╚╝╔╝  ║ ╚═══╗ ║ ║ ║ ║   ║ ║     ║ ║   ║ ╚═╝ ║",
    "       ║ ║     ║ ║   ║ ║     ║ ╔╗╚╗  ╚═══╗ ║ ║ ║ ║ ║   ║ ║     ║ ║   ║ ╔═╗ ║",
    "       ║ ║    ╔╝ ╚╗  ║ ╚═══╗ ║ ║╚╗╚╗ ╔═══╝ ║ ║ ║ ║ ║  ╔╝ ╚╗    ║ ║   ║ ║ ║ ║",
    "       ╚═╝    ╚═══╝  ╚═════╝ ╚═╝ ╚═╝ ╚═════╝ ╚═╝ ╚═╝  ╚═══╝    ╚═╝   ╚═╝ ╚═╝",
};

}  // namespace

CallTiming host_call_timing() {
  CallTiming timing;
  timing.now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  timing.sleep = [](double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  return timing;
}

void apply_accessory_colours(Accessory& a) {
  bool usable = std::isfinite(a.colour_scheme) && std::fabs(a.colour_scheme) < 2147483647.5;
  if (usable) {
    // Hundreds and up: the foreground; the units: the background (the tens are not used).
    const auto scheme = static_cast<int32_t>(std::nearbyint(a.colour_scheme));
    int foreground = scheme / 100;
    int background = scheme % 10;
    if (foreground == background) {  // both 0 included: text that could not be read
      foreground = 7;
      background = 0;
    }
    usable = a.screen().set_colour(foreground, background);
    if (usable) {
      a.text_foreground = foreground;
      a.text_background = background;
    }
  }
  if (!usable) {
    a.text_foreground = 7;
    a.text_background = 0;
    a.colour_scheme = 700.0;
    a.screen().set_colour(7, 0);
  }
}

void show_banner(Accessory& a) {
  Screen& screen = a.screen();
  screen.locate(4, 1);
  // The bright form of a dark foreground and the other way round, unless that would vanish
  // into the background.
  const int banner = (a.text_foreground + 8) % 16;
  if (banner != a.text_background) screen.set_colour(banner, a.text_background);
  const std::string line(kScreenColumns, static_cast<char>(kDoubleLine));
  print_accessory_line(screen, line);
  for (const char* art : kBannerArt) print_accessory_line(screen, utf8_to_cp437(art));
  print_accessory_line(screen, "");
  print_accessory_line(screen, "             BY MODEM  ._ ___ _._ ");
  print_accessory_line(screen, "");
  screen.print(line);
  print_accessory_line(screen, std::string("Version ") + kAccessoryVersion + ", " + kAccessoryReleaseDate +
                                   ", the time-service accessory of TICKSMITH 5.50");
  screen.set_colour(a.text_foreground, a.text_background);
}

double seconds_since(float start, float now) {
  double elapsed = static_cast<double>(now) - static_cast<double>(start);
  // The seconds since midnight start again at 0 at midnight.
  if (elapsed < 0) elapsed += kSecondsPerDay;
  return elapsed;
}

void offer_setup_window(Accessory& a) {
  Screen& screen = a.screen();
  screen.locate(18, 15);
  // The same colour, blinking. A foreground that already blinks keeps blinking (adding 16 to
  // it would give a colour the screen does not have).
  screen.set_colour(a.text_foreground % 16 + 16, a.text_background);
  print_accessory_line(screen, "TO EDIT MODEM SETTINGS, PRESS ANY KEY NOW!");
  screen.set_colour(a.text_foreground, a.text_background);

  const float start = tick_seconds(a.clock);
  do {
    KeyCode key = 0;
    if (a.console.read_key(key)) {
      setup_screen(a);
    } else {
      a.clock.pause(kWindowPoll);
    }
  } while (seconds_since(start, tick_seconds(a.clock)) < kSetupWindowSeconds);

  screen.locate(18, 15);
  screen.set_cursor_visible(false);
  print_accessory_line(screen, std::string(60, ' '));
  // The offer is withdrawn the moment keys stop opening the setup screen, not when the screen is
  // next shown after the modem's settling time.
  a.console.show();
}

int run_accessory(Accessory& a) {
  try {
    load_accessory_data(a);
    // A file that ticksmith created has zero bytes where the settings go.
    if (a.modem_settings[setting::kSerialPort].compare(0, 3, "COM") != 0) set_default_settings(a);
    apply_accessory_colours(a);
    write_bios_port_table(a);
    a.screen().clear();
    show_banner(a);
    offer_setup_window(a);
    const bool measured = call_time_service(a);
    // The time limit still runs: the save happens within it or not at all, and is never cut
    // off half way (the limit is looked at between steps only).
    check_call_time_limit(a);
    store_accessory_data(a);
    check_call_time_limit(a);
    a.screen().set_colour(7, 0);
    a.screen().new_line();
    a.console.show();
    return measured ? 0 : 1;
  } catch (const AccessoryEnd& end) {
    a.console.show();
    return end.status;
  }
}

}  // namespace tks

#include "main/main_loop.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/file_io.h"
#include "main/adjustment.h"
#include "main/automatic_adjustment.h"
#include "main/clock_keeping.h"
#include "main/data_file_info.h"
#include "main/date_calculator.h"
#include "main/dialog.h"
#include "main/frame.h"
#include "main/live_display.h"
#include "main/measurement_dialogs.h"
#include "main/mode_change.h"
#include "main/modem_accessory.h"
#include "main/notices.h"
#include "main/setup_dialogs.h"
#include "main/start.h"
#include "main/system_type_dialog.h"
#include "main/text_viewer.h"
#include "main/travel.h"

namespace tks {
namespace {

// The keyboard buffer of the PC held 16 keys; reading that many empties it.
constexpr int kTypeAheadKeys = 16;

void discard_type_ahead(Session& s) {
  KeyCode ignored = 0;
  for (int i = 0; i < kTypeAheadKeys; ++i) s.console.read_key(ignored);
}

// The offset moved by a step key or entered directly is an amount in the clock's own mode.
void offset_changed(Session& s) { s.display.display_label_mode = s.records.clock_mode; }

void show_mode(Session& s, TimeMode mode) {
  mode_shift(s, mode);
  s.display.display_label_mode = mode;
  s.display.julian_decimal = false;
}

LoopAction display_item(Session& s, KeyCode key_code) {
  switch (key_code) {
    case key::kSpace: s.display.freeze_display = !s.display.freeze_display; break;
    case 'j':
      s.display.julian_decimal = !s.display.julian_decimal;
      offset_changed(s);
      break;
    // Left makes the step larger, Right smaller, as the step bar runs from large to small.
    case key::kLeft: select_step(s, s.display.step_index + 1); break;
    case key::kRight: select_step(s, s.display.step_index - 1); break;
    case key::kUp:
      s.display_offset += s.display.step_amount;
      offset_changed(s);
      break;
    case key::kDown:
      s.display_offset -= s.display.step_amount;
      offset_changed(s);
      break;
    case '8':
      s.display_offset += 100.0 * s.display.step_amount;
      offset_changed(s);
      break;
    case '2':
      s.display_offset -= 100.0 * s.display.step_amount;
      offset_changed(s);
      break;
    case 'e':
      enter_display_offset(s);
      offset_changed(s);
      break;
    case 's': show_mode(s, time_mode::kStandard); break;
    case 'd': show_mode(s, time_mode::kDaylight); break;
    case 'u': show_mode(s, time_mode::kUniversal); break;
    case 'l': show_mode(s, time_mode::kLocalMean); break;
    case 'b': toggle_tick_tone(s); break;
    case key::kF1: view_text_file(s, help_text_path(s)); break;
    case 'm': start_modem_accessory(s); break;
    default: break;
  }
  return LoopAction::kContinue;
}

// F2's correction of the offset the display shows, told to the user; true when it set the clocks.
bool counted_correction_made(Session& s) {
  const AdjustmentResult result = adjust_and_count(s, s.display_offset);
  tell_adjustment(s, result);
  return result.clocks_set();
}

LoopAction clock_item(Session& s, KeyCode key_code) {
  switch (key_code) {
    case key::kF2:
      s.history_label = "F2";
      tell_adjustment(s, adjust_and_count(s, s.display_offset));
      break;
    case key::kF4:
      s.history_label = "F4";
      tell_adjustment(s, adjust_uncounted(s, s.display_offset));
      break;
    // A new measurement or a new factor only follows a correction that really set the clock.
    // The measurement goes to the data file as soon as it is made, as the correction before it did.
    case key::kF5:
      s.history_label = "F5";
      if (counted_correction_made(s)) {
        enter_adjustment_factor(s);
        store_measurement(s);
      }
      break;
    case key::kF8:
      s.history_label = "F8";
      if (counted_correction_made(s)) {
        compute_adjustment_factor(s);
        store_measurement(s);
      }
      break;
    case key::kF1: view_text_file(s, help_text_path(s)); break;
    default: break;
  }
  return LoopAction::kContinue;
}

LoopAction utilities_item(Session& s, KeyCode key_code) {
  switch (key_code) {
    case 'v':
      show_data_file_info(s);
      clear_dialog_area(s);
      break;
    case 'a':
      s.screen().clear();
      automatic_adjustment(s);
      s.console.wait_for_any_key();
      break;
    case 'd':
      days_between_dates(s);
      clear_dialog_area(s);
      break;
    case 't':
      s.history_label = "Travel";
      travel_across_zones(s);
      break;
    case 'h':
      // Without a TKS directory there is no history file to look at.
      if (!s.tks_directory.empty() && s.records.history_enabled) view_text_file(s, s.history_file_path);
      break;
    case key::kF1: view_text_file(s, help_text_path(s)); break;
    default: break;
  }
  return LoopAction::kContinue;
}

LoopAction mode_item(Session& s, KeyCode key_code) {
  switch (key_code) {
    case 's': change_clock_mode(s, time_mode::kStandard); break;
    case 'd': change_clock_mode(s, time_mode::kDaylight); break;
    // Universal and Local Mean time have no summer time to change to.
    case 'u':
      change_clock_mode(s, time_mode::kUniversal);
      s.records.force_dst_change = false;
      break;
    case 'l':
      change_clock_mode(s, time_mode::kLocalMean);
      s.records.force_dst_change = false;
      break;
    case 'f':
      s.records.force_dst_change = !s.records.force_dst_change;
      if (s.records.clock_mode > 0) s.records.force_dst_change = false;
      break;
    case key::kF1: view_text_file(s, help_text_path(s)); break;
    default: break;
  }
  // Every key seen in this menu, including the one that opened it, runs these: a clock shift
  // made here is logged as "Mode", and the adjusted display names no mode until the next offset.
  compute_zone_days(s);
  s.history_label = "Mode";
  s.display.display_label_mode = time_mode::kNoName;
  return LoopAction::kContinue;
}

LoopAction setup_item(Session& s, KeyCode key_code) {
  switch (key_code) {
    case 'z': enter_time_zone(s); break;
    case 'c':
      enter_battery_clock_command(s);
      clear_dialog_area(s);
      break;
    case 'l': enter_longitude(s); break;
    case 's':
      // The new colours take effect by starting again from the colour step, banner and all.
      select_colour_scheme(s);
      return LoopAction::kRestartFromColours;
    case 't': system_type_dialog(s); break;
    case 'h': toggle_history_recording(s); break;
    case key::kF1: view_text_file(s, help_text_path(s)); break;
    default: break;
  }
  return LoopAction::kContinue;
}

LoopAction quit_item(Session& s, KeyCode key_code) {
  if (key_code == key::kF1) view_text_file(s, help_text_path(s));
  return key_code == key::kEsc ? LoopAction::kQuit : LoopAction::kContinue;
}

// The data file stored at Quit. A store that fails (a full disk, a directory that cannot be
// written) says why, and the user chooses: R tries again (once there is room, say), Q quits
// without storing what the session holds. True when the file was stored.
bool store_at_quit(Session& s) {
  Screen& screen = s.screen();
  for (;;) {
    try {
      store_data_file(s.data_file_path, s.records);
      return true;
    } catch (const FileError& e) {
      s.console.clear_area(22, 1, 3 * kScreenColumns);
      const std::string lines[] = {
          "The data file could not be stored (error " + std::to_string(e.number()) + ", " +
              file_error_text(e.number()) + "):",
          e.what(),
          "Press R to try again, or Q to quit without storing it.",
      };
      for (int i = 0; i < 3; ++i) {
        screen.locate(22 + i, 1);
        screen.print(lines[i].substr(0, kScreenColumns - 1));
      }
      for (;;) {
        const KeyCode key_code = s.console.wait_key();
        if (key_code == 'r' || key_code == 'R') break;
        if (key_code == 'q' || key_code == 'Q') return false;
      }
      s.console.clear_area(22, 1, 3 * kScreenColumns);
    }
  }
}

// The exit status of Quit: 0, or 1 when the user chose to quit without the data file stored.
int quit(Session& s) {
  const bool stored = store_at_quit(s);
  s.screen().locate(kScreenRows, kScreenColumns);
  s.console.show();
  return stored ? kExitDone : kExitNothingDone;
}

// The terminal has gone: the session ends as Quit ends it, with nobody left to see it. A data file
// that cannot be stored is said on standard error, which may still reach someone (the log of the
// job that started the session).
int end_after_hangup(Session& s) {
  restore_terminal();
  try {
    store_data_file(s.data_file_path, s.records);
  } catch (const FileError& e) {
    std::fprintf(stderr, "ticksmith: the terminal hung up, and the data file could not be stored: %s\n", e.what());
  }
  return kExitHungUp;
}

}  // namespace

KeyCode choose_menu(Session& s, KeyCode key_code) {
  switch (key_code) {
    case 'D': s.display.current_menu = menu::kDisplay; break;
    case 'C': s.display.current_menu = menu::kClock; break;
    case 'U': s.display.current_menu = menu::kUtilities; break;
    case 'M': s.display.current_menu = menu::kMode; break;
    case 'S': s.display.current_menu = menu::kSetup; break;
    case 'Q':
    case key::kEsc:
      // The first Esc only opens the Quit menu; it takes a second one there to quit.
      if (s.display.current_menu != menu::kQuit) key_code = 'Q';
      s.display.current_menu = menu::kQuit;
      break;
    case key::kTab: s.display.current_menu = s.display.current_menu % menu::kCount + 1; break;
    case key::kShiftTab:
      s.display.current_menu = (s.display.current_menu + menu::kCount - 2) % menu::kCount + 1;
      break;
    default: break;
  }
  return key_code;
}

LoopAction dispatch_item(Session& s, KeyCode key_code) {
  switch (s.display.current_menu) {
    case menu::kDisplay: return display_item(s, key_code);
    case menu::kClock: return clock_item(s, key_code);
    case menu::kUtilities: return utilities_item(s, key_code);
    case menu::kMode: return mode_item(s, key_code);
    case menu::kSetup: return setup_item(s, key_code);
    case menu::kQuit: return quit_item(s, key_code);
    default: return LoopAction::kContinue;
  }
}

int main_loop(Session& s) {
  for (;;) {
    discard_type_ahead(s);
    // A daylight-saving change of the machine's zone since the last key is followed before the
    // frame names the clock's mode.
    follow_machine_zone(s);
    s.screen().locate(1, 1);
    draw_status_frame(s);
    limit_display_offset(s);
    draw_menu_area(s);
    select_step(s, s.display.step_index);
    tell_zone_notice(s);
    // The display pass waits on the keyboard between its refreshes; the frame above is drawn once
    // per key, not per refresh.
    KeyCode key_code = run_display_pass(s);
    key_code = choose_menu(s, key_code);
    if (s.display.current_menu != menu::kDisplay) {
      s.display.freeze_display = false;
      s.display.second_beep = false;
    }
    switch (dispatch_item(s, key_code)) {
      case LoopAction::kContinue: break;
      case LoopAction::kQuit: return quit(s);
      case LoopAction::kRestartFromColours: return kRestartFromColours;
    }
  }
}

int enter_interactive(Session& s) {
  try {
    // The whole screen is the text window from the banner on, whatever a dialog left before a
    // colour change.
    s.screen().set_text_window(1, kScreenRows);
    show_banner(s);
    s.console.wait_for_any_key();
    build_menu_panels(s);
    s.display.step_index = 0;
    s.display.current_menu = menu::kDisplay;
    s.display.display_label_mode = s.records.clock_mode;
    s.interactive_screen = true;
    return main_loop(s);
  } catch (const TerminalHangup&) {
    return end_after_hangup(s);
  }
}

int run_interactive(Session& s) {
  if (s.own_terminal == nullptr) {
    std::unique_ptr<InteractiveTerminal> terminal;
    try {
      terminal = s.platform.open_terminal();
    } catch (const std::runtime_error& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "ticksmith: %s\n", e.what());
      return 1;
    }
    s.console.attach(*terminal, terminal.get());
    s.own_terminal = std::move(terminal);
    // From here on the screen model is shown on the terminal, not logged as lines.
    s.screen().set_echo(nullptr);
  }
  try {
    return enter_interactive(s);
  } catch (...) {
    // Whoever reports the failure must find the terminal in its normal modes.
    restore_terminal();
    throw;
  }
}

}  // namespace tks

// The setup screen of the modem settings: the five settings with an editing line each, chosen
// with Tab, switched with Up/Down (port, speed, dialling method), edited in place (the
// initialization string and the telephone number), accepted with Enter, reset to the defaults
// with Alt-d, and left with PageDown (saved, on to the call) or Esc (saved, the program ends).
#pragma once

#include <string_view>

#include "common/keys.h"
#include "modem/accessory.h"

namespace tks {

// Runs the screen until PageDown; Esc ends the program (AccessoryEnd).
void setup_screen(Accessory& a);

// Copies modem_settings into edit_settings and draws the whole screen from the cursor.
void draw_setup_screen(Accessory& a);

// One key of the setup screen. False when the screen is left (PageDown); Esc throws AccessoryEnd.
bool handle_setup_key(Accessory& a, KeyCode key);

// Prints the text word by word inside columns left to right, rows top to bottom (scrolling that
// area when it is full), then gives the whole screen back as the text window.
void print_wrapped_window(Screen& screen, std::string_view text, int left, int top, int right, int bottom);

}  // namespace tks

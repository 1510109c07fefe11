// The interactive program: the banner, the menus and the loop that turns each key into the
// operation of the chosen menu.
#pragma once

#include "common/keys.h"
#include "main/session.h"

namespace tks {

// One key's menu choice: D C U M S select a menu, Tab and Shift+Tab step through them (wrapping),
// Q and Esc open the Quit menu. Returns the key to dispatch: an Esc (or Q) that only opened the
// Quit menu becomes "Q", so that it cannot also quit.
KeyCode choose_menu(Session& s, KeyCode key_code);

// What a dispatched key asks of the loop.
enum class LoopAction { kContinue, kQuit, kRestartFromColours };

// The key as an item of current_menu (the Mode menu's after-steps included).
LoopAction dispatch_item(Session& s, KeyCode key_code);

// Turns until Quit, which stores the data file, leaves the cursor in the bottom-right corner and
// returns 0; after a new colour scheme returns kRestartFromColours (main/start.h).
int main_loop(Session& s);

// The banner with its key wait, the panels, the initial menu and step, then main_loop: the
// interactive run on the console as it is attached.
int enter_interactive(Session& s);

// The interactive entry of the start sequence: on the first call takes over the terminal (the
// platform opens it; kept in own_terminal, attached to the console), then enter_interactive.
// Returns 1 with a message on standard error when there is no terminal to take over.
int run_interactive(Session& s);

}  // namespace tks

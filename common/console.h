// The console operations every screen is built from: poll a key, wait for any key, blank an area,
// read a typed line or number ("Redo from start"), split a text into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/keyboard.h"
#include "common/keys.h"
#include "common/screen.h"
#include "common/terminal.h"

namespace tks {

class Console {
 public:
  // The terminal may be null (nothing to show the screen on, as in tests).
  Console(Screen& screen, Keyboard& keyboard, Terminal* terminal)
      : screen_(screen), keyboard_(&keyboard), terminal_(terminal) {}

  // Hands keys and display to another keyboard and terminal (the interactive program's own).
  void attach(Keyboard& keyboard, Terminal* terminal) {
    keyboard_ = &keyboard;
    terminal_ = terminal;
  }

  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return *keyboard_; }
  Terminal* terminal() { return terminal_; }

  // Sends what changed on the screen to the terminal.
  void show();

  // Polls once without waiting: true and the key's code when one was waiting; false, with
  // key_code left as it was, otherwise. The screen is shown first, so the user sees what the
  // program has written before it looks for a key.
  bool read_key(KeyCode& key_code);
  // Waits (without spinning) until a key arrives and returns it.
  KeyCode wait_key();
  // "Press any key to continue...", the row ended, then one key consumed.
  void wait_for_any_key();
  // count blanks from (row, column), the cursor left after the last blank; never scrolls.
  void clear_area(int row, int column, int count);

  // Line entry: the prompt as given, the user's line (typing, Backspace, Enter), the cursor to
  // the next row. Blanks around the entry are dropped; an entry starting with a double quote is
  // taken up to the next one; a comma outside quotes is refused with "Redo from start".
  std::string read_line(std::string_view prompt);
  // Line entry of one decimal number (Enter alone gives 0); anything else is refused with
  // "Redo from start".
  double read_number(std::string_view prompt);

  static constexpr size_t kLongestLine = 255;

 private:
  std::string edit_line();
  Screen& screen_;
  Keyboard* keyboard_;
  Terminal* terminal_;
};

// Splits at runs of blanks and tabs; at most max_words words (the rest of the text is ignored).
// The result always has max_words entries, unused ones empty; count gets the number found.
std::vector<std::string> split_words(std::string_view text, int max_words, int& count);

// What an entry line means once blanks and quotes are handled: the accepted text, or nothing
// when a comma outside quotes makes it "Redo from start".
bool parse_entry(std::string_view line, std::string& entry);

}  // namespace tks

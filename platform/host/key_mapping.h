// Turns what curses reads from a terminal into the PC's key codes. A DOS keyboard delivers an
// extended key (function key, cursor key, Alt+letter) as a zero character followed by the key's
// scan code, and the programs see 300 + that scan code; a terminal delivers escape sequences,
// which curses decodes into KEY_* values with keypad() on, and Alt+letter as ESC followed by the
// letter. These functions take no terminal, so the table can be tested on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/keys.h"

namespace tks {

// One result of curses' get_wch: a KEY_* value (function_key) or a character (Unicode).
struct CursesInput {
  bool function_key = false;
  uint32_t value = 0;
  bool operator==(const CursesInput&) const = default;
};

// The key code of a curses KEY_* value (KEY_F(5), KEY_BTAB, KEY_DC, ...); nullopt for keys the
// PC keyboard has no code for.
std::optional<KeyCode> map_function_key(int curses_key);

// The key code of a typed character: code page 437 for printable characters (UTF-8 input that
// has a code page 437 glyph), Enter for CR and LF, Backspace for DEL; nullopt for characters
// the code page cannot show.
std::optional<KeyCode> map_character(char32_t c);

// The code of Alt together with a letter (either case): 300 + the letter key's scan code.
std::optional<KeyCode> alt_key_code(char32_t letter);

// Assembles key codes from curses input. ESC followed by a letter (what a terminal sends for
// Alt+letter) is one key; ESC alone is Esc. "ESC [" and "ESC O" start terminal sequences that
// curses could not decode; they are read to their end and dropped rather than turned into a
// stray Alt key and characters.
class KeyDecoder {
 public:
  // Returns the next input that is already waiting, or nullopt when there is none. After an ESC
  // it is asked once more; curses has already waited the escape delay before handing the ESC
  // over, so whatever followed it quickly enough is waiting by then.
  using NextInput = std::function<std::optional<CursesInput>()>;

  // Reads input until one key is complete; nullopt when the input ran out first. Input that
  // maps to no key is skipped.
  std::optional<KeyCode> decode(const NextInput& next);

 private:
  std::optional<CursesInput> held_;  // read after an ESC but not part of its key
};

}  // namespace tks

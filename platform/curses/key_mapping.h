// Turns what curses reads from a terminal into the PC's key codes. A DOS keyboard delivers an
// extended key (function key, cursor key, Alt+letter) as a zero character followed by the key's
// scan code, and the programs see 300 + that scan code; a terminal delivers escape sequences,
// which curses decodes into KEY_* values with keypad() on, and Alt+letter as ESC followed by the
// letter. These functions take no terminal, so the table can be tested on its own.
//
// The keypad: curses turns on the terminal's application keypad mode (keypad() sends smkx), in
// which each keypad key sends ESC O and a final character of its own instead of its digit or
// sign. On the PC, with Num Lock on, they were the digits, the signs and Enter, and the program
// uses the digits (8 and 2 step the live display's offset), so they give the main keys' codes.
// Curses decodes the sequences its terminfo entry names into KEY_A1 ... KEY_C3, KEY_ENTER, KEY_BEG
// and, for ncurses' extended capabilities (kpADD, kpZRO, ...), KEY_* values numbered afresh for
// each entry; the rest (ESC O x for 8, 2, 4, 6 in xterm) arrive as the three characters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/keys.h"

namespace tks {

// One result of curses' get_wch: a KEY_* value (function_key) or a character (Unicode).
struct CursesInput {
  bool function_key = false;
  uint32_t value = 0;
  bool operator==(const CursesInput&) const = default;
};

// The key code of a curses KEY_* value (KEY_F(5), KEY_BTAB, KEY_DC, ...); nullopt for keys the
// PC keyboard has no code for. KEY_A1 ... KEY_C3 are the keypad's 7, 9, 5, 1 and 3, as in the
// xterm entries (ka1=ESC O w, ...); the terminal binds them anew from its own entry
// (terminfo_keypad_key, KeyDecoder::bind).
std::optional<KeyCode> map_function_key(int curses_key);

// The key of the application keypad sequence ESC O final: p to y the digits 0 to 9, M Enter,
// k +, m -, j *, o /, n ., l the comma and X = of the VT keypad; nullopt for any other final
// character (ESC O A is a cursor key, ESC O P a function key).
std::optional<KeyCode> application_keypad_key(char32_t final_character);

// The terminfo capabilities that name keypad keys: the standard ones and ncurses' extended ones.
inline constexpr const char* kKeypadCapabilities[] = {
    "ka1", "ka3", "kb2", "kc1", "kc3", "kent", "kp5", "kpADD", "kpSUB", "kpMUL", "kpDIV", "kpDOT", "kpZRO", "kpCMA",
};

// The key code of the keypad key that a terminfo capability describes with this sequence. An
// application keypad sequence (ESC O x) is the key it stands for, whatever the capability's name
// says (the vt100 entry's ka1 is ESC O q, the keypad's 1). Any other sequence is the keypad as it
// is with Num Lock off: the corner keys Home, PgUp, End, PgDn, the centre key, 0 Insert and
// . Delete; the signs and Enter are themselves either way. nullopt for a name that is no keypad
// key.
std::optional<KeyCode> terminfo_keypad_key(std::string_view capability, std::string_view sequence);

// The key code of a typed character: code page 437 for printable characters (UTF-8 input that
// has a code page 437 glyph), Enter for CR and LF, Backspace for DEL; nullopt for characters
// the code page cannot show.
std::optional<KeyCode> map_character(char32_t c);

// The code of Alt together with a letter (either case): 300 + the letter key's scan code.
std::optional<KeyCode> alt_key_code(char32_t letter);

// Assembles key codes from curses input. ESC followed by a letter (what a terminal sends for
// Alt+letter) is one key; ESC alone is Esc. "ESC [" and "ESC O" start terminal sequences that
// curses could not decode; an application keypad key (ESC O x) becomes its key, the others are
// read to their end and dropped rather than turned into a stray Alt key and characters.
class KeyDecoder {
 public:
  // Returns the next input that is already waiting, or nullopt when there is none. After an ESC
  // it is asked once more; curses has already waited the escape delay before handing the ESC
  // over, so whatever followed it quickly enough is waiting by then.
  using NextInput = std::function<std::optional<CursesInput>()>;

  // Reads input until one key is complete; nullopt when the input ran out first. Input that
  // maps to no key is skipped.
  std::optional<KeyCode> decode(const NextInput& next);

  // From now on the curses key means code, ahead of map_function_key.
  void bind(int curses_key, KeyCode code);

 private:
  std::optional<KeyCode> function_key_code(int curses_key) const;

  std::vector<std::pair<int, KeyCode>> bound_;
  std::optional<CursesInput> held_;  // read after an ESC but not part of its key
};

}  // namespace tks

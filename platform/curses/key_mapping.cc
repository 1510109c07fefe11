#include "platform/curses/key_mapping.h"

#include <curses.h>

#include <algorithm>
#include <iterator>

#include "common/screen.h"

namespace tks {
namespace {

constexpr KeyCode extended(int scan_code) { return static_cast<KeyCode>(300 + scan_code); }

struct FunctionKey {
  int curses_key;
  KeyCode code;
};

// The PC keyboard's scan codes for the keys a terminal reports through terminfo. The keypad's
// corner and centre keys (KEY_A1 ... KEY_C3) are its digits, as the application keypad sends
// them; KEY_BEG is the centre key with Num Lock off.
const FunctionKey kFunctionKeys[] = {
    {KEY_F(1), extended(0x3B)},
    {KEY_F(2), extended(0x3C)},
    {KEY_F(3), extended(0x3D)},
    {KEY_F(4), extended(0x3E)},
    {KEY_F(5), extended(0x3F)},
    {KEY_F(6), extended(0x40)},
    {KEY_F(7), extended(0x41)},
    {KEY_F(8), extended(0x42)},
    {KEY_F(9), extended(0x43)},
    {KEY_F(10), extended(0x44)},
    {KEY_F(11), extended(0x85)},
    {KEY_F(12), extended(0x86)},
    {KEY_BTAB, extended(0x0F)},  // Shift+Tab
    {KEY_HOME, extended(0x47)},
    {KEY_UP, extended(0x48)},
    {KEY_PPAGE, extended(0x49)},
    {KEY_LEFT, extended(0x4B)},
    {KEY_BEG, extended(0x4C)},
    {KEY_RIGHT, extended(0x4D)},
    {KEY_END, extended(0x4F)},
    {KEY_DOWN, extended(0x50)},
    {KEY_NPAGE, extended(0x51)},
    {KEY_IC, extended(0x52)},
    {KEY_DC, extended(0x53)},
    {KEY_A1, '7'},
    {KEY_A3, '9'},
    {KEY_B2, '5'},
    {KEY_C1, '1'},
    {KEY_C3, '3'},
    {KEY_BACKSPACE, key::kBackspace},
    {KEY_ENTER, key::kEnter},
};

// The application keypad: ESC O and these final characters.
struct KeypadKey {
  char32_t final_character;
  KeyCode code;
};
constexpr KeypadKey kApplicationKeypad[] = {
    {U'p', '0'}, {U'q', '1'}, {U'r', '2'}, {U's', '3'}, {U't', '4'},         {U'u', '5'},
    {U'v', '6'}, {U'w', '7'}, {U'x', '8'}, {U'y', '9'}, {U'M', key::kEnter}, {U'k', '+'},
    {U'm', '-'}, {U'j', '*'}, {U'o', '/'}, {U'n', '.'}, {U'l', ','},         {U'X', '='},
};

// The keypad keys by their terminfo names when the terminal sends something else than an
// application keypad sequence for them: the keys with Num Lock off.
struct KeypadCapability {
  std::string_view name;
  KeyCode code;
};
constexpr KeypadCapability kKeypadWithoutNumLock[] = {
    {"ka1", extended(0x47)},
    {"ka3", extended(0x49)},
    {"kb2", extended(0x4C)},
    {"kp5", extended(0x4C)},
    {"kc1", extended(0x4F)},
    {"kc3", extended(0x51)},
    {"kpZRO", extended(0x52)},
    {"kpDOT", extended(0x53)},
    {"kent", key::kEnter},
    {"kpADD", '+'},
    {"kpSUB", '-'},
    {"kpMUL", '*'},
    {"kpDIV", '/'},
    {"kpCMA", ','},
};

// Scan codes of the letter keys a to z, in the order of the keyboard's rows (QWERTY...).
constexpr uint8_t kLetterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

}  // namespace

std::optional<KeyCode> map_function_key(int curses_key) {
  for (const FunctionKey& k : kFunctionKeys) {
    if (k.curses_key == curses_key) return k.code;
  }
  return std::nullopt;
}

std::optional<KeyCode> application_keypad_key(char32_t final_character) {
  for (const KeypadKey& k : kApplicationKeypad) {
    if (k.final_character == final_character) return k.code;
  }
  return std::nullopt;
}

std::optional<KeyCode> terminfo_keypad_key(std::string_view capability, std::string_view sequence) {
  const auto* known = std::find_if(std::begin(kKeypadWithoutNumLock), std::end(kKeypadWithoutNumLock),
                                   [&](const KeypadCapability& k) { return k.name == capability; });
  if (known == std::end(kKeypadWithoutNumLock)) return std::nullopt;
  if (sequence.size() == 3 && sequence[0] == '\x1b' && sequence[1] == 'O') {
    if (const auto code = application_keypad_key(static_cast<unsigned char>(sequence[2]))) return code;
  }
  return known->code;
}

std::optional<KeyCode> map_character(char32_t c) {
  // In raw mode with nonl the terminal's Enter arrives as CR; some send LF. Backspace arrives as
  // DEL on most terminals and as Ctrl+H on others.
  if (c == U'\r' || c == U'\n') return key::kEnter;
  if (c == 0x7F || c == 0x08) return key::kBackspace;
  // NUL (Ctrl+Space) is the first half of an extended key on the PC; alone it means nothing.
  if (c == 0) return std::nullopt;
  const std::optional<uint8_t> byte = unicode_to_cp437(c);
  if (!byte) return std::nullopt;
  return static_cast<KeyCode>(*byte);
}

std::optional<KeyCode> alt_key_code(char32_t letter) {
  if (!is_letter(letter)) return std::nullopt;
  const char32_t lower = letter >= U'a' ? letter : letter - U'A' + U'a';
  return extended(kLetterScanCodes[lower - U'a']);
}

void KeyDecoder::bind(int curses_key, KeyCode code) {
  for (auto& [key_value, bound_code] : bound_) {
    if (key_value == curses_key) {
      bound_code = code;
      return;
    }
  }
  bound_.emplace_back(curses_key, code);
}

std::optional<KeyCode> KeyDecoder::function_key_code(int curses_key) const {
  for (const auto& [key_value, code] : bound_) {
    if (key_value == curses_key) return code;
  }
  return map_function_key(curses_key);
}

std::optional<KeyCode> KeyDecoder::decode(const NextInput& next) {
  for (;;) {
    std::optional<CursesInput> input = held_ ? held_ : next();
    held_.reset();
    if (!input) return std::nullopt;

    if (input->function_key) {
      if (const auto code = function_key_code(static_cast<int>(input->value))) return code;
      continue;
    }
    if (input->value != 27) {
      if (const auto code = map_character(input->value)) return code;
      continue;
    }

    // ESC: alone it is Esc; with a letter straight after it, Alt and that letter.
    const std::optional<CursesInput> after = next();
    if (!after) return key::kEsc;
    if (!after->function_key && (after->value == U'[' || after->value == U'O')) {
      // A control sequence (ESC [ parameters final-byte) or a single-shift key (ESC O letter)
      // that terminfo does not know: an application keypad key is its key, anything else is read
      // to its end and dropped.
      if (after->value == U'O') {
        const std::optional<CursesInput> final_part = next();
        if (final_part && !final_part->function_key) {
          if (const auto code = application_keypad_key(final_part->value)) return code;
        }
        continue;
      }
      for (std::optional<CursesInput> part = next(); part; part = next()) {
        if (part->function_key || (part->value >= 0x40 && part->value <= 0x7E)) break;
      }
      continue;
    }
    if (!after->function_key) {
      if (const auto alt = alt_key_code(after->value)) return alt;
    }
    held_ = after;
    return key::kEsc;
  }
}

}  // namespace tks

#include "platform/curses/key_mapping.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace tks {
namespace {

TEST(KeyMapping, FunctionKeysGiveTheirPcCodes) {
  const std::pair<int, KeyCode> cases[] = {
      {KEY_F(1), 359},
      {KEY_F(2), 360},
      {KEY_F(4), 362},
      {KEY_F(5), 363},
      {KEY_F(8), 366},
      {KEY_F(10), 368},
      {KEY_F(11), 433},
      {KEY_F(12), 434},
      {KEY_BTAB, 315},
      {KEY_UP, 372},
      {KEY_DOWN, 380},
      {KEY_LEFT, 375},
      {KEY_RIGHT, 377},
      {KEY_PPAGE, 373},
      {KEY_NPAGE, 381},
      {KEY_HOME, 371},
      {KEY_END, 379},
      {KEY_IC, 382},
      {KEY_DC, 383},
      {KEY_BACKSPACE, 8},
      {KEY_ENTER, 13},
      {KEY_BEG, 376},
      // The keypad's corners and centre as the xterm entries name the application keypad.
      {KEY_A1, '7'},
      {KEY_A3, '9'},
      {KEY_B2, '5'},
      {KEY_C1, '1'},
      {KEY_C3, '3'},
  };
  for (const auto& [curses_key, code] : cases) EXPECT_EQ(map_function_key(curses_key), code) << curses_key;
  for (const int unknown : {KEY_F(13), KEY_MOUSE, KEY_RESIZE, KEY_SLEFT}) {
    EXPECT_EQ(map_function_key(unknown), std::nullopt) << unknown;
  }
}

TEST(KeyMapping, CharactersGiveCodePage437Codes) {
  const std::pair<char32_t, KeyCode> cases[] = {
      {U'a', 97}, {U'Q', 81}, {U' ', 32},  {U'\t', 9},  {U'\r', 13}, {U'\n', 13}, {0x7F, 8},
      {0x08, 8},  {0x03, 3},  {U'é', 130}, {U'ü', 129}, {U'½', 171}, {U'°', 248}, {U'║', 186},
  };
  for (const auto& [c, code] : cases) EXPECT_EQ(map_character(c), code) << static_cast<uint32_t>(c);
  EXPECT_EQ(map_character(U'€'), std::nullopt);
  EXPECT_EQ(map_character(0), std::nullopt);
}

TEST(KeyMapping, AltLettersUseTheLetterKeysScanCodes) {
  const std::pair<char32_t, KeyCode> cases[] = {
      {U'a', 330}, {U'b', 348}, {U'd', 332}, {U'm', 350}, {U'q', 316},
      {U's', 331}, {U'x', 345}, {U'z', 344}, {U'D', 332}, {U'Z', 344},
  };
  for (const auto& [letter, code] : cases) EXPECT_EQ(alt_key_code(letter), code) << static_cast<char>(letter);
  // Every letter has a code of its own.
  std::vector<KeyCode> seen;
  for (char32_t c = U'a'; c <= U'z'; ++c) seen.push_back(*alt_key_code(c));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(alt_key_code(U'1'), std::nullopt);
  EXPECT_EQ(alt_key_code(U'['), std::nullopt);
}

// Feeds the decoder a fixed run of curses input and collects the keys it makes of it.
std::vector<KeyCode> decode_all(std::deque<CursesInput> input, KeyDecoder& decoder) {
  const KeyDecoder::NextInput next = [&]() -> std::optional<CursesInput> {
    if (input.empty()) return std::nullopt;
    const CursesInput front = input.front();
    input.pop_front();
    return front;
  };
  std::vector<KeyCode> keys;
  while (const auto code = decoder.decode(next)) keys.push_back(*code);
  return keys;
}

std::vector<KeyCode> decode_all(std::deque<CursesInput> input) {
  KeyDecoder decoder;
  return decode_all(std::move(input), decoder);
}

CursesInput ch(char32_t c) { return {false, static_cast<uint32_t>(c)}; }
CursesInput fk(int k) { return {true, static_cast<uint32_t>(k)}; }

TEST(KeyDecoder, AssemblesKeysFromInput) {
  struct Case {
    const char* what;
    std::deque<CursesInput> input;
    std::vector<KeyCode> keys;
  };
  const Case cases[] = {
      {"nothing waiting", {}, {}},
      {"Esc alone", {ch(27)}, {27}},
      {"Alt+d", {ch(27), ch(U'd')}, {332}},
      {"Alt+Shift+d", {ch(27), ch(U'D')}, {332}},
      {"Esc then a digit", {ch(27), ch(U'5')}, {27, 53}},
      {"Esc twice", {ch(27), ch(27)}, {27, 27}},
      {"Esc twice then a letter", {ch(27), ch(27), ch(U'x')}, {27, 345}},
      {"Esc then a function key", {ch(27), fk(KEY_F(5))}, {27, 363}},
      {"undecoded CSI sequence dropped", {ch(27), ch(U'['), ch(U'1'), ch(U';'), ch(U'5'), ch(U'P'), ch(U'a')}, {97}},
      {"undecoded SS3 key dropped", {ch(27), ch(U'O'), ch(U'z'), ch(U'b')}, {98}},
      {"CSI cut short", {ch(27), ch(U'['), ch(U'1')}, {}},
      {"unmappable input skipped", {ch(U'€'), fk(KEY_MOUSE), ch(U'a')}, {97}},
      {"keys in a row", {fk(KEY_BTAB), ch(U'\r'), ch(0x7F), fk(KEY_DC)}, {315, 13, 8, 383}},
      // The application keypad's sequences that terminfo does not name: the main keys' codes.
      {"keypad 8 and 2", {ch(27), ch(U'O'), ch(U'x'), ch(27), ch(U'O'), ch(U'r')}, {'8', '2'}},
      {"keypad digits 0 to 9",
       {ch(27), ch(U'O'), ch(U'p'), ch(27), ch(U'O'), ch(U'q'), ch(27), ch(U'O'), ch(U's'), ch(27), ch(U'O'), ch(U't'),
        ch(27), ch(U'O'), ch(U'u'), ch(27), ch(U'O'), ch(U'v'), ch(27), ch(U'O'), ch(U'w'), ch(27), ch(U'O'), ch(U'y')},
       {'0', '1', '3', '4', '5', '6', '7', '9'}},
      {"keypad Enter + - * / .",
       {ch(27), ch(U'O'), ch(U'M'), ch(27), ch(U'O'), ch(U'k'), ch(27), ch(U'O'), ch(U'm'), ch(27), ch(U'O'), ch(U'j'),
        ch(27), ch(U'O'), ch(U'o'), ch(27), ch(U'O'), ch(U'n')},
       {13, '+', '-', '*', '/', '.'}},
      {"keypad key between others", {ch(U'a'), ch(27), ch(U'O'), ch(U'x'), ch(U'b')}, {97, '8', 98}},
      {"SS3 cursor and function keys stay dropped", {ch(27), ch(U'O'), ch(U'A'), ch(27), ch(U'O'), ch(U'P')}, {}},
      {"keypad sequence cut short", {ch(27), ch(U'O')}, {}},
      {"Alt+O is no Alt key", {ch(27), ch(U'O'), ch(U'a')}, {}},
      {"Alt+p stays Alt+p", {ch(27), ch(U'p')}, {325}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.input), c.keys) << c.what;
}

TEST(KeyMapping, ApplicationKeypadKeys) {
  const std::pair<char32_t, KeyCode> cases[] = {
      {U'p', '0'}, {U'q', '1'}, {U'r', '2'}, {U's', '3'}, {U't', '4'}, {U'u', '5'},
      {U'v', '6'}, {U'w', '7'}, {U'x', '8'}, {U'y', '9'}, {U'M', 13},  {U'k', '+'},
      {U'm', '-'}, {U'j', '*'}, {U'o', '/'}, {U'n', '.'}, {U'l', ','}, {U'X', '='},
  };
  for (const auto& [final_character, code] : cases) {
    EXPECT_EQ(application_keypad_key(final_character), code) << static_cast<char>(final_character);
  }
  // Cursor keys (A-D), F1-F4 (P-S), Begin (E) and anything else are no keypad keys.
  for (const char32_t other : {U'A', U'D', U'E', U'H', U'F', U'P', U'S', U'z', U'1', U'O'}) {
    EXPECT_EQ(application_keypad_key(other), std::nullopt) << static_cast<char>(other);
  }
}

TEST(KeyMapping, TerminfoKeypadKeysByTheirSequence) {
  struct Case {
    const char* capability;
    const char* sequence;
    std::optional<KeyCode> code;
  } cases[] = {
      // xterm: the application keypad.
      {"ka1", "\x1bOw", '7'},
      {"ka3", "\x1bOy", '9'},
      {"kb2", "\x1bOu", '5'},
      {"kc1", "\x1bOq", '1'},
      {"kc3", "\x1bOs", '3'},
      {"kent", "\x1bOM", 13},
      {"kpADD", "\x1bOk", '+'},
      {"kpSUB", "\x1bOm", '-'},
      {"kpMUL", "\x1bOj", '*'},
      {"kpDIV", "\x1bOo", '/'},
      {"kpDOT", "\x1bOn", '.'},
      {"kpZRO", "\x1bOp", '0'},
      {"kpCMA", "\x1bOl", ','},
      // vt100 names its keypad's 1, 3, 5, 0 and . as the corners and the centre: the sequence wins.
      {"ka1", "\x1bOq", '1'},
      {"kb2", "\x1bOr", '2'},
      {"kc1", "\x1bOp", '0'},
      {"kc3", "\x1bOn", '.'},
      // Other sequences are the keypad with Num Lock off: linux's centre key, xterm's Begin.
      {"kb2", "\x1b[G", 376},
      {"kp5", "\x1bOE", 376},
      {"ka1", "\x1b[1~", 371},
      {"ka3", "\x1b[5~", 373},
      {"kc1", "\x1b[4~", 379},
      {"kc3", "\x1b[6~", 381},
      {"kpZRO", "\x1b[2~", 382},
      {"kpDOT", "\x1b[3~", 383},
      {"kpADD", "+", '+'},
      {"kent", "\r", 13},
      // Almost an application keypad sequence.
      {"ka1", "\x1bOwx", 371},
      {"ka1", "\x1b[w", 371},
      // Not a keypad capability.
      {"kcuu1", "\x1bOA", std::nullopt},
      {"kf1", "\x1bOP", std::nullopt},
      {"kp8", "\x1bOx", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminfo_keypad_key(c.capability, c.sequence), c.code) << c.capability << " " << c.sequence + 1;
  }
  // Every capability the terminal looks up has a meaning.
  for (const char* capability : kKeypadCapabilities) {
    EXPECT_NE(terminfo_keypad_key(capability, "?"), std::nullopt) << capability;
  }
}

TEST(KeyDecoder, BoundKeysGoAheadOfTheTable) {
  // As a terminal binds xterm's extended keypad keys (numbered above KEY_MAX) and vt100's ka1.
  constexpr int kAdd = KEY_MAX + 12;
  KeyDecoder decoder;
  decoder.bind(kAdd, '+');
  decoder.bind(KEY_A1, '1');
  decoder.bind(KEY_A1, '7');  // bound again: the last binding counts
  EXPECT_EQ(decode_all({fk(kAdd), fk(KEY_A1), fk(KEY_C3), fk(KEY_MAX + 13), fk(KEY_UP)}, decoder),
            (std::vector<KeyCode>{'+', '7', '3', 372}));
}

}  // namespace
}  // namespace tks

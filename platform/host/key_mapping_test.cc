#include "platform/host/key_mapping.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace tks {
namespace {

TEST(KeyMapping, FunctionKeysGiveTheirPcCodes) {
  const std::pair<int, KeyCode> cases[] = {
      {KEY_F(1), 359},   {KEY_F(2), 360},   {KEY_F(4), 362},    {KEY_F(5), 363},   {KEY_F(8), 366},
      {KEY_F(10), 368},  {KEY_F(11), 433},  {KEY_F(12), 434},   {KEY_BTAB, 315},   {KEY_UP, 372},
      {KEY_DOWN, 380},   {KEY_LEFT, 375},   {KEY_RIGHT, 377},   {KEY_PPAGE, 373},  {KEY_NPAGE, 381},
      {KEY_HOME, 371},   {KEY_END, 379},    {KEY_IC, 382},      {KEY_DC, 383},     {KEY_BACKSPACE, 8},
      {KEY_ENTER, 13},   {KEY_A1, 371},     {KEY_C3, 381},
  };
  for (const auto& [curses_key, code] : cases) EXPECT_EQ(map_function_key(curses_key), code) << curses_key;
  for (const int unknown : {KEY_F(13), KEY_MOUSE, KEY_RESIZE, KEY_SLEFT}) {
    EXPECT_EQ(map_function_key(unknown), std::nullopt) << unknown;
  }
}

TEST(KeyMapping, CharactersGiveCodePage437Codes) {
  const std::pair<char32_t, KeyCode> cases[] = {
      {U'a', 97}, {U'Q', 81}, {U' ', 32},  {U'\t', 9}, {U'\r', 13},  {U'\n', 13},    {0x7F, 8},
      {0x08, 8},  {0x03, 3},  {U'é', 130}, {U'ü', 129}, {U'½', 171}, {U'°', 248},    {U'║', 186},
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
std::vector<KeyCode> decode_all(std::deque<CursesInput> input) {
  KeyDecoder decoder;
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
      {"undecoded SS3 key dropped", {ch(27), ch(U'O'), ch(U'x'), ch(U'b')}, {98}},
      {"CSI cut short", {ch(27), ch(U'['), ch(U'1')}, {}},
      {"unmappable input skipped", {ch(U'€'), fk(KEY_MOUSE), ch(U'a')}, {97}},
      {"keys in a row", {fk(KEY_BTAB), ch(U'\r'), ch(0x7F), fk(KEY_DC)}, {315, 13, 8, 383}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.input), c.keys) << c.what;
}

}  // namespace
}  // namespace tks

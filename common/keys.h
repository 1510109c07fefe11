// Key codes: the character code of an ordinary key, 300 + the scan code of an extended key.
#pragma once

#include <cstdint>

namespace tks {

using KeyCode = int16_t;

namespace key {
constexpr KeyCode kBackspace = 8;
constexpr KeyCode kTab = 9;
constexpr KeyCode kEnter = 13;
constexpr KeyCode kEsc = 27;
constexpr KeyCode kSpace = 32;
constexpr KeyCode kShiftTab = 315;
constexpr KeyCode kAltD = 332;
constexpr KeyCode kF1 = 359;
constexpr KeyCode kF2 = 360;
constexpr KeyCode kF3 = 361;
constexpr KeyCode kF4 = 362;
constexpr KeyCode kF5 = 363;
constexpr KeyCode kF6 = 364;
constexpr KeyCode kF7 = 365;
constexpr KeyCode kF8 = 366;
constexpr KeyCode kHome = 371;
constexpr KeyCode kUp = 372;
constexpr KeyCode kPgUp = 373;
constexpr KeyCode kLeft = 375;
constexpr KeyCode kRight = 377;
constexpr KeyCode kEnd = 379;
constexpr KeyCode kDown = 380;
constexpr KeyCode kPgDn = 381;
constexpr KeyCode kInsert = 382;
constexpr KeyCode kDelete = 383;
}  // namespace key

}  // namespace tks

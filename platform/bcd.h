// Packed BCD, the RTC's register format: the tens digit in the high nibble, the units digit in
// the low nibble.
#pragma once

#include <cstdint>

namespace tks {

// Takes 0..99.
uint8_t bcd_encode(int value);
// Decodes as the BIOS's callers always did: the byte written in hexadecimal without leading
// zeros, read as a decimal number up to the first character that is not a digit
// (59h -> 59, 07h -> 7, 5Ah -> 5, A5h -> 0).
int bcd_decode(uint8_t value);

}  // namespace tks

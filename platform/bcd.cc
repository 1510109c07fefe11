#include "platform/bcd.h"

namespace tks {

uint8_t bcd_encode(int value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

int bcd_decode(uint8_t value) {
  const int high = value >> 4;
  const int low = value & 0x0F;
  if (high == 0) return low <= 9 ? low : 0;
  if (high > 9) return 0;
  return low <= 9 ? high * 10 + low : high;
}

}  // namespace tks

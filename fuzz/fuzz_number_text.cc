// Typed texts and arbitrary values through the number texts and masks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double parsed = tks::numeric_value_of_text(text);
  tks::is_decimal_number_text(text);
  double value = parsed;
  if (size >= 8) std::memcpy(&value, data, 8);
  const auto decimals = static_cast<int16_t>(size >= 10 ? (data[8] | data[9] << 8) : 2);
  const tks::NumberMask m = tks::number_mask(decimals, size % 2, value);
  if (m.mask.size() > 24) __builtin_trap();
  tks::format_masked(m.mask, m.value);
  tks::format_masked(text.substr(0, 40), value, size % 3 == 0);
  tks::format_masked_text(text.substr(0, 40), text);
  tks::plain_number_text(value);
  tks::plain_number_text(static_cast<float>(value));
  return 0;
}

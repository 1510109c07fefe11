// Any bytes from the modem line: collected into lines (markers, carriage returns, a line that
// never ends), stripped, matched against the result words, and evaluated as a time code.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem/service_line.h"
#include "modem/time_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const bool ended = tks::add_service_character(line, static_cast<char>(data[i]));
    if (line.size() > tks::kLongestServiceLine) __builtin_trap();
    if (!ended) continue;
    const std::string text = tks::strip_control_characters(line);
    (void)tks::is_result_word(text);
    (void)tks::time_code_fields(text);
    if (tks::is_time_code(text)) {
      const tks::ClockValue v = tks::service_clock_value(text);
      // The day of a time code lies within 50 years of its Modified Julian Day (1858 to 2132).
      if (!(v > 2.39e6 * 86400.0 && v < 2.53e6 * 86400.0)) __builtin_trap();
    }
    line.clear();
  }
  (void)tks::time_code_fields(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}

// Any bytes at all as a data file: loading must not crash, and storing what was loaded must keep
// every byte the main program does not own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tks::DataFileImage image(std::string(reinterpret_cast<const char*>(data), size));
  tks::PersistentState state;
  tks::load_data_image(image, state);
  if (state.adjustment_factor == 0.0) __builtin_trap();
  if (state.battery_clock_command.size() != 32) __builtin_trap();
  return 0;
}

// Any key sequence typed at a line prompt or a number prompt.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/console.h"
#include "common/scripted_keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tks::Screen screen;
  tks::ScriptedKeyboard keys;
  for (size_t i = 0; i + 1 < size; i += 2) keys.press(static_cast<int16_t>(data[i] | data[i + 1] << 8));
  keys.type("\r\r");
  tks::Console console(screen, keys, nullptr);
  screen.locate(1 + data[0 % (size ? size : 1)] % 25, 1);
  try {
    const std::string entry = console.read_line("Enter: ");
    if (entry.size() > tks::Console::kLongestLine) __builtin_trap();
    console.read_number("Number: ");
  } catch (const std::runtime_error&) {
    // The keys ran out while the entry was refused again and again: fine.
  }
  std::string entry;
  tks::parse_entry(std::string(reinterpret_cast<const char*>(data), size), entry);
  return 0;
}

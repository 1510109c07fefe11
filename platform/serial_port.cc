#include "platform/serial_port.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>
#include "common/text.h"

namespace tks {
namespace {

// The speeds a PC serial line and a termios device both have.
constexpr std::array<int, 14> kSpeeds = {75,   110,  150,  300,   600,   1200,  1800,
                                         2400, 4800, 9600, 19200, 38400, 57600, 115200};

[[noreturn]] void refuse(std::string_view text, const std::string& why) {
  throw SerialError(kErrorBadSerialName, "\"" + std::string(text) + "\": " + why);
}

// A whole field of decimal digits, or nothing.
bool parse_digits(std::string_view field, int& value) {
  if (field.empty() || field.size() > 6) return false;
  value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

SerialSettings parse_port_open_text(std::string_view text) {
  const std::string_view all = trim_blanks(text);
  SerialSettings settings;
  const bool com = all.size() >= 5 && std::toupper(static_cast<unsigned char>(all[0])) == 'C' &&
                   std::toupper(static_cast<unsigned char>(all[1])) == 'O' &&
                   std::toupper(static_cast<unsigned char>(all[2])) == 'M' && all[4] == ':';
  if (!com || (all[3] != '1' && all[3] != '2')) refuse(text, "the port must be COM1: or COM2:");
  settings.port = all[3] - '0';

  std::vector<std::string_view> fields;
  std::string_view rest = all.substr(5);
  for (;;) {
    const size_t comma = rest.find(',');
    fields.push_back(trim_blanks(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (fields.size() > 4) refuse(text, "options after the stop bits are not supported");

  if (!parse_digits(fields[0], settings.speed) ||
      std::find(kSpeeds.begin(), kSpeeds.end(), settings.speed) == kSpeeds.end()) {
    refuse(text, "the line has no speed \"" + std::string(fields[0]) + "\"");
  }
  if (fields.size() > 1) {
    if (fields[1].size() != 1) refuse(text, "the parity must be N, E or O");
    settings.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[1][0])));
    if (settings.parity != 'N' && settings.parity != 'E' && settings.parity != 'O') {
      refuse(text, "the parity must be N, E or O");
    }
  }
  if (fields.size() > 2 &&
      (!parse_digits(fields[2], settings.data_bits) || settings.data_bits < 5 || settings.data_bits > 8)) {
    refuse(text, "the data bits must be 5 to 8");
  }
  if (fields.size() > 3 &&
      (!parse_digits(fields[3], settings.stop_bits) || settings.stop_bits < 1 || settings.stop_bits > 2)) {
    refuse(text, "the stop bits must be 1 or 2");
  }
  return settings;
}

std::string serial_device_path(int port) {
  const char* value = std::getenv(port == 1 ? "TKS_COM1" : "TKS_COM2");
  if (value != nullptr && *value != '\0') return value;
  return port == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
}

}  // namespace tks

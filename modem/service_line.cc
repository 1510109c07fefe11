#include "modem/service_line.h"

#include <array>

namespace tks {

bool is_on_time_marker(char c) { return c == '*' || c == '#'; }

bool add_service_character(std::string& line, char c) {
  if (line.size() >= kLongestServiceLine) line.erase(0, line.size() - kLongestServiceLine + 1);
  line += c;
  return is_on_time_marker(c) || c == '\r';
}

std::string strip_control_characters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 32) kept += c;
  }
  return kept;
}

bool is_result_word(std::string_view line) {
  static constexpr std::array<std::string_view, 5> kResultWords = {"ERROR", "NO DIALTONE", "BUSY", "NO CARRIER",
                                                                   "NO ANSWER"};
  for (const std::string_view word : kResultWords) {
    if (line == word) return true;
  }
  return false;
}

}  // namespace tks

// Small text helpers shared by the screens and the settings.
#pragma once

#include <string_view>

namespace tks {

// The text without the blanks (code 32) at its start and end.
inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The text without the blanks at its end.
inline std::string_view trim_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace tks

// Texts from files (the directory's name, damaged history lines) on their way into the picture
// and the JSON object, where only well-formed UTF-8 may appear.
#pragma once

#include <cstddef>
#include <string_view>

namespace tks {

// Length of the well-formed UTF-8 sequence of two to four bytes at the start of `s` (not
// overlong, no surrogates, at most U+10FFFF), or 0.
size_t utf8_sequence(std::string_view s);

}  // namespace tks

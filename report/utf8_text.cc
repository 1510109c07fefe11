#include "report/utf8_text.h"

namespace tks {

size_t utf8_sequence(std::string_view s) {
  if (s.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(0);
  size_t length = 0;
  unsigned int code = 0;
  if (b >= 0xc2 && b <= 0xdf) {
    length = 2;
    code = b & 0x1fu;
  } else if (b >= 0xe0 && b <= 0xef) {
    length = 3;
    code = b & 0x0fu;
  } else if (b >= 0xf0 && b <= 0xf4) {
    length = 4;
    code = b & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3fu);
  }
  if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
      (length == 4 && (code < 0x10000 || code > 0x10ffff))) {
    return 0;
  }
  return length;
}

}  // namespace tks

#include "common/number_text.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tks {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// ---------------------------------------------------------------------------------------------
// Decimal digits of a binary float.
//
// Both the masks and the plain number text round a number in decimal, halves away from zero, as
// the PC BASIC output routines do, but they start from different digits.
//
// A mask rounds to a number of decimals the screen asks for, and takes the decimal value of a
// binary float to be its shortest round-trip form, the digits it was typed or computed as: 2.675
// and 1234.565 round to 2.68 and 1234.57 although the binary value of the first lies a hair below
// the half. Rounding the binary value itself (or multiplying by 10^d first) would make such
// entries come out one unit low. A 32-bit value is expanded from its float form, so 0.1f is 0.1
// and not 0.100000001490116.
//
// The plain number text shows all the digits a float carries, 7 or 15, and rounds its binary
// value once, from the exact decimal expansion. The shortest form has 8 or 16-17 digits there,
// and rounding it again would round twice: the 32-bit 44572.5546875 has the shortest form
// 44572.555, whose 7 digits would be 44572.56, though the value lies below the half.

struct Decimal {
  std::string digits;  // significant digits, no leading zero; empty for zero
  int point = 0;       // the value is 0.digits x 10^point
};

// The digits and the exponent of to_chars' scientific form "d.ddde+XX".
Decimal parse_scientific(const char* begin, const char* end) {
  Decimal d;
  const char* p = begin;
  for (; p < end && *p != 'e'; ++p) {
    if (is_digit(*p)) d.digits += *p;
  }
  int exponent = 0;  // the power of ten of the first digit
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.point = d.digits.empty() ? 0 : exponent + 1;
  return d;
}

// The shortest round-trip form.
Decimal decimal_of(double magnitude, bool is_single) {
  if (magnitude == 0.0) return {};
  char buffer[64];
  std::to_chars_result result;
  if (is_single && magnitude <= FLT_MAX) {
    result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(magnitude), std::chars_format::scientific);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  }
  return parse_scientific(buffer, result.ptr);  // no digits: too small for a 32-bit float
}

// Every binary fraction is a finite decimal one; a double has at most 767 significant digits (a
// float, held exactly in a double, fewer), so this many decimals of the scientific form give the
// whole expansion and the rounding after it is the only one.
constexpr int kExactDecimals = 770;

Decimal exact_decimal_of(double magnitude) {
  if (magnitude == 0.0) return {};
  char buffer[kExactDecimals + 16];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, kExactDecimals);
  return parse_scientific(buffer, result.ptr);
}

// Keeps `count` significant digits, the rest rounded off with halves away from zero. With a count
// of 0 the number becomes one unit of the place above its first digit, or zero; below 0, zero.
void round_to_digits(Decimal& d, int count) {
  if (static_cast<int>(d.digits.size()) <= count) return;
  if (count < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits[static_cast<size_t>(count)] >= '5';
  d.digits.resize(static_cast<size_t>(count));
  if (up) {
    int i = count - 1;
    for (; i >= 0 && d.digits[static_cast<size_t>(i)] == '9'; --i) d.digits.pop_back();
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits = "1";
      ++d.point;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

// The digit for 10^(point - 1 - index): inside the significant digits or a zero.
char digit_at(const Decimal& d, int index) {
  return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(index)] : '0';
}

std::string exponent_text(int exponent, int min_digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%0*d", exponent < 0 ? '-' : '+', min_digits, std::abs(exponent));
  return buffer;
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return " NaN";
  return value < 0 ? "-Inf" : " Inf";
}

template <typename Float>
std::string plain_float_text(Float value, int precision, char exponent_letter) {
  if (!std::isfinite(value)) return non_finite_text(value);
  std::string text(1, value < 0 ? '-' : ' ');
  Decimal d = exact_decimal_of(std::fabs(static_cast<double>(value)));
  round_to_digits(d, precision);
  if (d.digits.empty()) return " 0";
  const int n = static_cast<int>(d.digits.size());
  const int first = d.point - 1;  // power of ten of the first digit kept
  const int last = d.point - n;   // ... and of the last one
  if (std::abs(last) <= precision && n + last <= precision) {
    if (d.point > 0) {
      for (int i = 0; i < d.point; ++i) text += digit_at(d, i);
    }
    if (last < 0) {
      text += '.';
      for (int i = std::min(d.point, 0); i < 0; ++i) text += '0';
      text.append(d.digits, static_cast<size_t>(std::max(d.point, 0)));
    }
    return text;
  }
  text += d.digits[0];
  if (n > 1) text += '.' + d.digits.substr(1);
  return text + exponent_letter + exponent_text(first, 2);
}

// ---------------------------------------------------------------------------------------------
// Numeric masks.

struct Field {
  size_t begin = 0, end = 0;  // the field's characters in the mask
  int positions = 0;          // places before the point: "#", "," and the two of "**"
  int decimals = 0;           // "#" after the point
  bool point = false;
  bool commas = false;
  bool asterisks = false;
  bool exponent = false;
};

bool find_field(std::string_view mask, Field& f) {
  size_t i = 0;
  for (; i < mask.size(); ++i) {
    if (mask[i] == '#' || mask.substr(i, 2) == "**" || mask.substr(i, 2) == ".#") break;
  }
  if (i == mask.size()) return false;
  f.begin = i;
  if (mask.substr(i, 2) == "**") {
    f.asterisks = true;
    f.positions = 2;
    i += 2;
  }
  for (; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == '#') {
      ++(f.point ? f.decimals : f.positions);
    } else if (c == ',' && !f.point) {
      ++f.positions;
      f.commas = true;
    } else if (c == '.' && !f.point) {
      f.point = true;
    } else {
      break;
    }
  }
  if (mask.substr(i, 5) == "^^^^^") {
    f.exponent = true;
    i += 5;
  }
  f.end = i;
  return true;
}

std::string grouped(const std::string& digits) {
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string fixed_field(const Field& f, double value, bool is_single) {
  const bool negative = value < 0;  // a negative value keeps its sign even when it rounds to 0
  Decimal d = decimal_of(std::fabs(value), is_single);
  round_to_digits(d, d.point + f.decimals);

  std::string integer;
  for (int i = 0; i < d.point; ++i) integer += digit_at(d, i);
  if (f.commas) integer = grouped(integer);
  const std::string sign = negative ? "-" : "";
  const std::string digits = integer.empty() ? "0" : integer;
  const auto positions = static_cast<size_t>(f.positions);
  std::string text;
  if (sign.size() + digits.size() <= positions) {
    text = sign + digits;
  } else if (integer.empty() && f.point && sign.size() <= positions) {
    text = sign;  // a value below 1 without a place for its "0": ".50", "-.50"
  } else {
    // Too long: "%" and the number in full; the caller's layout shifts.
    text = "%" + sign + (integer.empty() && f.point ? "" : digits);
  }
  if (text.front() != '%') text.insert(0, positions - text.size(), f.asterisks ? '*' : ' ');
  if (f.point) {
    text += '.';
    for (int i = 0; i < f.decimals; ++i) text += digit_at(d, d.point + i);
  }
  return text;
}

// One place before the point holds the sign; the others hold the leading digits of the mantissa,
// and the exponent is chosen to suit them.
std::string exponent_field(const Field& f, double value, bool is_single) {
  const bool negative = value < 0;
  int leading = std::max(f.positions - 1, 0);
  bool overflow = (f.positions == 0 && negative);
  if (leading + f.decimals == 0) {  // no place for a single digit
    leading = 1;
    overflow = true;
  }
  Decimal d = decimal_of(std::fabs(value), is_single);
  round_to_digits(d, leading + f.decimals);
  const char fill = f.asterisks ? '*' : ' ';

  std::string text = overflow ? "%" : "";
  if (negative) {
    text += '-';
  } else if (f.positions > 0) {
    text += fill;
  }
  int exponent = 0;
  if (d.digits.empty()) {
    if (leading > 0) text += std::string(static_cast<size_t>(leading - 1), fill) + '0';
  } else {
    for (int i = 0; i < leading; ++i) text += digit_at(d, i);
    exponent = d.point - leading;
  }
  if (f.point) {
    text += '.';
    for (int i = 0; i < f.decimals; ++i) text += digit_at(d, leading + i);
  }
  text += is_single ? 'E' : 'D';
  return text + exponent_text(exponent, 3);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading numbers.

double numeric_value_of_text(std::string_view text) {
  // Blanks are skipped wherever they stand, as the BASIC reader did: " - 1 2.5" is -12.5.
  size_t i = 0;
  auto peek = [&]() -> char {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i < text.size() ? text[i] : '\0';
  };
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = text[i] == '-';
    ++i;
  }
  std::string mantissa;  // all digits, without the point
  int integer_digits = 0;
  for (; is_digit(peek()); ++i, ++integer_digits) mantissa += text[i];
  if (peek() == '.') {
    for (++i; is_digit(peek()); ++i) mantissa += text[i];
  }
  long exponent = 0;
  if (!mantissa.empty() && is_exponent_letter(peek())) {
    ++i;
    bool exponent_negative = false;
    if (peek() == '+' || peek() == '-') {
      exponent_negative = text[i] == '-';
      ++i;
    }
    for (; is_digit(peek()); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000L);
    if (exponent_negative) exponent = -exponent;
  }

  const size_t first = mantissa.find_first_not_of('0');
  if (first == std::string::npos) return 0.0;
  // Normalised to 0.ddd x 10^magnitude, so no exponent text can overflow the reader.
  const long magnitude = integer_digits - static_cast<long>(first) + exponent;
  if (magnitude > 400) return negative ? -DBL_MAX : DBL_MAX;
  if (magnitude < -400) return 0.0;
  const std::string normal = "0." + mantissa.substr(first) + "e" + std::to_string(magnitude);
  double value = 0.0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // BASIC answered an overflow with its largest number, keeping the sign, and an underflow with 0.
    value = magnitude > 0 ? DBL_MAX : 0.0;
  }
  return negative && value != 0.0 ? -value : value;
}

bool is_decimal_number_text(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  if (begin == end) return true;
  const std::string_view t = text.substr(begin, end - begin);
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i - start;
  };
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t mantissa_digits = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return false;
  if (i < t.size() && is_exponent_letter(t[i])) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// ---------------------------------------------------------------------------------------------
// Plain number text.

std::string plain_number_text(int64_t value) {
  char buffer[24];
  buffer[0] = ' ';
  const auto result = std::to_chars(buffer + (value < 0 ? 0 : 1), buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string plain_number_text(float value) { return plain_float_text(value, 7, 'E'); }
std::string plain_number_text(double value) { return plain_float_text(value, 15, 'D'); }

// ---------------------------------------------------------------------------------------------
// Masks.

std::string format_masked(std::string_view mask, double value, bool is_single) {
  Field f;
  // A mask without a digit field has no place for the number; it is written as it stands.
  if (!find_field(mask, f)) return std::string(mask);
  std::string text(mask.substr(0, f.begin));
  if (!std::isfinite(value)) {
    text += "%" + non_finite_text(value);
  } else if (f.exponent) {
    text += exponent_field(f, value, is_single);
  } else {
    text += fixed_field(f, value, is_single);
  }
  return text.append(mask.substr(f.end));
}

std::string format_masked_text(std::string_view mask, std::string_view text) {
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '\\') continue;
    size_t j = i + 1;
    while (j < mask.size() && mask[j] == ' ') ++j;
    if (j == mask.size() || mask[j] != '\\') continue;
    const size_t width = j - i + 1;
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return std::string(mask.substr(0, i)) + field + std::string(mask.substr(j + 1));
  }
  return std::string(mask);
}

NumberMask number_mask(int16_t decimals, int grouping, double value) {
  NumberMask m;
  m.decimals = decimals;
  m.value = value;
  const double a = std::fabs(value);
  if (a == 0) {
    m.mask = "##";
    return m;
  }
  if (!(a <= 1E+14) || a < std::pow(10.0, -decimals)) {  // written so that NaN takes this branch too
    m.decimals = std::min<int16_t>(decimals, 14);
    m.mask = m.decimals == 0 ? "##^^^^^" : "##." + std::string(std::max(0, int{m.decimals}), '#') + "^^^^^";
  } else {
    // The decimals that keep the value within 15 significant digits. The logarithm is taken as a
    // quotient of natural logarithms, which at some powers of ten lands just below the integer and
    // then allows one decimal more.
    const int keep = 14 - static_cast<int>(std::floor(std::log(a) / std::log(10.0)));
    if (m.decimals > keep) m.decimals = static_cast<int16_t>(keep);
    const double scale = std::pow(10.0, m.decimals);
    // Halves upward, toward plus infinity. (Hundreds of decimals asked of a subnormal value
    // would overflow the scale; such a value is kept as it is.)
    const double scaled = scale * value;
    m.value = std::isfinite(scaled) ? std::floor(scaled + 0.5) / scale : value;
    if (m.decimals >= 1) m.mask = "." + std::string(static_cast<size_t>(m.decimals), '#');
    int n = 1;  // digits of the integer part; at most 1E+14 here
    for (auto integer = static_cast<int64_t>(std::fabs(m.value)); integer >= 10; integer /= 10) ++n;
    for (int i = 1; i <= n; ++i) {
      if (grouping != 0 && i > 1 && i % 3 == 1) m.mask.insert(0, ",");
      m.mask.insert(0, "#");
    }
  }
  if (m.value < 0) m.mask.insert(0, "#");
  if (m.mask.size() > 24) m.mask.resize(24);
  return m;
}

}  // namespace tks

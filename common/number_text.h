// How numbers become text on every screen and in the history log, and how typed text becomes a
// number. The forms follow the PC BASIC conventions the system's screens were laid out for:
// numeric masks ("###.##", "#,###", "**##", "##.##^^^^^"), text masks ("\  \"), and the plain
// number text (a sign blank, no leading zero before the point, at most 7 or 15 significant digits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tks {

// The number a text starts with, blanks ignored: optional sign, digits, optional point and digits,
// optional exponent introduced by E or D (either case). Reading stops at the first character that
// cannot continue the number; a text without a number gives 0.
double numeric_value_of_text(std::string_view text);

// True when the whole text (blanks around it ignored) is one decimal number as above; the empty
// text counts as a number (0). read_number refuses anything else with "Redo from start".
bool is_decimal_number_text(std::string_view text);

// Plain number text: a sign character (blank or "-") then the digits; no trailing blank (callers
// add it where the number is an item of its own).
std::string plain_number_text(int64_t value);
// For 16- and 32-bit integers, which would otherwise be ambiguous between the overloads.
inline std::string plain_number_text(int32_t value) { return plain_number_text(int64_t{value}); }
// Floats: the binary value rounded once to 7 (32-bit, exponent letter E) or 15 (64-bit, letter D)
// significant digits, halves away from zero, then written in the fixed form when its last digit
// lies within 10^-P..10^P and it has no more than P digits before the point, else in the exponent
// form.
std::string plain_number_text(float value);
std::string plain_number_text(double value);

// Formats one number through a numeric mask. Any characters before or after the field are copied
// as they stand. is_single selects the exponent letter E (32-bit float) instead of D. A number too
// long for its field comes out as "%" followed by the number in full.
std::string format_masked(std::string_view mask, double value, bool is_single = false);

// Fits a text into a text mask ("\  \" is a field of 4, "\\" a field of 2): left-aligned, cut or
// padded with blanks. Characters outside the field are copied as they stand.
std::string format_masked_text(std::string_view mask, std::string_view text);

struct NumberMask {
  std::string mask;
  int16_t decimals = 0;  // the decimals actually used
  double value = 0.0;    // the value to print with the mask
};

// Builds the mask for one value: fixed form with up to `decimals` decimals (cut to keep within 15
// significant digits) and thousands separators when grouping is nonzero, or the exponent form for
// values above 1E+14 or below 10^-decimals.
NumberMask number_mask(int16_t decimals, int grouping, double value);

}  // namespace tks

#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace tks {
namespace {

TEST(NumericValueOfText, ReadsTheNumberAtTheStart) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"90", 90},
      {"475D", 475},  // a unit letter D without exponent digits leaves the number as it is
      {"-2H", -2},
      {"1.5N", 1.5},
      {"3X", 3},
      {"1999-12-31", 1999},
      {"  12.5  ", 12.5},
      {"- 1 2.5", -12.5},  // blanks are skipped inside the number too
      {"+7", 7},
      {".5", 0.5},
      {"-.5e1", -5},
      {"1E3", 1000},
      {"2.5d-2", 0.025},
      {"1 e 3", 1000},
      {"1e", 1},
      {"1.2.3", 1.2},
      {"--5", 0},
      {"-", 0},
      {"0.000", 0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.1", 0.1},
      {"1e999", DBL_MAX},
      {"-1e999", -DBL_MAX},
      {"1e-999", 0},
      {"1e99999999999999999999", DBL_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numeric_value_of_text(c.text), c.value);
  }
}

TEST(NumericValueOfText, ZeroIsNeverNegative) {
  EXPECT_FALSE(std::signbit(numeric_value_of_text("-0")));
  EXPECT_FALSE(std::signbit(numeric_value_of_text("-1e-999")));
}

TEST(IsDecimalNumberText, AcceptsOnlyOneWholeNumber) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"", true},     {"   ", true},    {"5", true},   {"-5", true},     {"+5", true},       {" 3.25 ", true},
      {".5", true},   {"5.", true},     {"1e5", true}, {"1D-5", true},   {"-2.5E+03", true}, {"3x", false},
      {"1e", false},  {"1e+", false},   {".", false},  {"-", false},     {"1 2", false},     {"1,5", false},
      {"--1", false}, {"1.2.3", false}, {"e5", false}, {"1e5.5", false}, {"abc", false},     {"&H10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_decimal_number_text(c.text), c.accepted);
  }
}

TEST(PlainNumberText, Integers) {
  EXPECT_EQ(plain_number_text(int64_t{53}), " 53");
  EXPECT_EQ(plain_number_text(int64_t{0}), " 0");
  EXPECT_EQ(plain_number_text(int64_t{-730}), "-730");
  EXPECT_EQ(plain_number_text(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(plain_number_text(int16_t{2}), " 2");  // a 16-bit flag or type picks the integer form
}

TEST(PlainNumberText, SingleKeepsSevenDigits) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.25f, " 1.25"},
      {-0.5f, "-.5"},
      {0.001f, " .001"},
      {0.1f, " .1"},
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {12345678.0f, " 1.234568E+07"},
      {12345685.0f, " 1.234569E+07"},  // exactly half: away from zero
      {1234567.0f, " 1234567"},
      {1000000.0f, " 1000000"},
      {10000000.0f, " 1E+07"},
      {-86400.5f, "-86400.5"},
      {1e-7f, " .0000001"},
      {1.5e-7f, " 1.5E-07"},
      {-3.0e20f, "-3E+20"},
      {0.333333343f, " .3333333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plain_number_text(c.value), c.text);
  }
}

TEST(PlainNumberText, DoubleKeepsFifteenDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1e300, " 1D+300"},
      {std::floor(-86400.5), "-86401"},
      {std::floor(86400.7), " 86400"},
      {0.0, " 0"},
      {0.1 + 0.2, " .3"},
      {2.0 / 3.0, " .666666666666667"},
      {1e14, " 100000000000000"},
      {1e15, " 1D+15"},
      {999999999999999.9, " 1D+15"},  // the rounding carries into a new digit
      {123456789012345678.0, " 1.23456789012346D+17"},
      {-1.5e-20, "-1.5D-20"},
      {-43200.0, "-43200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plain_number_text(c.value), c.text);
  }
}

// The binary value is rounded once to its 7 or 15 digits. Its shortest round-trip form has a
// digit more, ending in 5, and rounding that form again comes out one unit high: these values
// lie just below the half.
TEST(PlainNumberText, RoundsTheBinaryValueOnce) {
  const struct {
    float value;
    const char* text;
  } singles[] = {
      {44572.5546875f, " 44572.55"},               // shortest form 44572.555
      {-3.334256462039775E-07f, "-3.334256E-07"},  // -3.3342565E-07
      {0.9729218482971191f, " .9729218"},          // .97292185
      {0.06113167479634285f, " 6.113167E-02"},     // .061131675: a last digit at 10^-8 takes the exponent
      {26395694596096.0f, " 2.639569E+13"},        // 2.6395695E+13
      {1234567.5f, " 1234568"},                    // exactly half: away from zero
  };
  for (const auto& c : singles) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plain_number_text(c.value), c.text);
  }
  const struct {
    double value;
    const char* text;
  } doubles[] = {
      {0.8937416775764785, " .893741677576478"},        {-956515.0190321545, "-956515.019032154"},
      {879112.9066143495, " 879112.906614349"},  // not 879112.90661435
      {2.064547086878175e-19, " 2.06454708687817D-19"}, {3.634730348662475e+17, " 3.63473034866247D+17"},
      {-100000000000000.5, "-100000000000001"},  // exactly half: away from zero
  };
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plain_number_text(c.value), c.text);
  }
}

struct MaskCase {
  const char* mask;
  double value;
  const char* text;
};

void expect_masked(const MaskCase& c, bool is_single = false) {
  SCOPED_TRACE(std::string("mask \"") + c.mask + "\" value " + std::to_string(c.value));
  EXPECT_EQ(format_masked(c.mask, c.value, is_single), c.text);
}

TEST(FormatMasked, FixedForm) {
  const MaskCase cases[] = {
      {"#######,#####", 1234567, "    1,234,567"},
      {"#######,#####", -1, "           -1"},
      {"###.##", -3, " -3.00"},
      {"###.##", 0.5, "  0.50"},
      {"###.##", 12.75, " 12.75"},
      {"###.##", 0, "  0.00"},
      {"####.##", -72.5, " -72.50"},
      {"#,###,###", 2451545, "2,451,545"},
      {" ####,###,###.######", 2451545 - 0.5 + 5.0 / 24, "    2,451,544.708333"},
      {"########,###########.#", 250000000000, "     250,000,000,000.0"},
      {"########,###########.#", -215000000000, "    -215,000,000,000.0"},
      {"**########", 1507, "******1507"},
      {"**########", 0, "*********0"},
      {"**#.##", -0.5, "*-0.50"},
      {"##.#", -0.2, "-0.2"},
      {".##", 0.5, ".50"},
      {"#.##", -0.5, "-.50"},  // no place for the 0 beside the sign
      {"###.", 12.3, " 12."},
      {"Zone:###.## h", 12.75, "Zone: 12.75 h"},
      {"ab", 5, "ab"},  // no field
  };
  for (const auto& c : cases) expect_masked(c);
}

TEST(FormatMasked, TooLongForTheFieldIsWrittenInFullAfterPercent) {
  const MaskCase cases[] = {
      {"##.##", 111.22, "%111.22"}, {"##.##", 99.996, "%100.00"},  // it is the rounded number that does not fit
      {"##", -12, "%-12"},          {"#,###", 1234567, "%1,234,567"},
      {"**##", 123456, "%123456"},  {".##", -0.5, "%-.50"},
      {"#", -0.4, "%-0"},           {"[##]", 1e20, "[%100000000000000000000]"},
  };
  for (const auto& c : cases) expect_masked(c);
}

TEST(FormatMasked, RoundsTheDecimalValueHalfAwayFromZero) {
  const MaskCase cases[] = {
      {"#.#", 0.25, "0.3"},
      {"##.#", -0.25, "-0.3"},
      {"#.#", 0.15, "0.2"},     // binary 0.1499999...
      {"#.##", 2.675, "2.68"},  // binary 2.67499999...
      {"####.##", 1234.565, "1234.57"},
      {"#.##", 1.005, "1.01"},
      {"##", 0.5, " 1"},
      {"###", -2.5, " -3"},
      {"#.##", 0.994, "0.99"},
      {"#.##", 9.995, "%10.00"},
      {"##.##", -0.001, "-0.00"},  // a negative value keeps its sign
      {"#.##", 0.1f, "0.10"},      // float noise is below the last decimal
  };
  for (const auto& c : cases) expect_masked(c);
}

TEST(FormatMasked, ExponentForm) {
  const MaskCase cases[] = {
      {"##^^^^^", 1e300, " 1D+300"},
      {"##.##^^^^^", 12345.678, " 1.23D+004"},
      {"##^^^^^", 0.5, " 5D-001"},
      {"##^^^^^", 0.25, " 3D-001"},
      {"##.##^^^^^", -0.000123456, "-1.23D-004"},
      {"###^^^^^", -1e300, "-10D+299"},
      {"####.#^^^^^", 12345.678, " 123.5D+002"},
      {"##.##^^^^^", 9.996, " 1.00D+001"},  // the carry moves the exponent
      {"##.##^^^^^", 0, " 0.00D+000"},
      {"#.##^^^^^", 12345, " .12D+005"},
      {"=##.#^^^^^ s", 1.5e14, "= 1.5D+014 s"},
      {"##.##############^^^^^", 1.0 / 3, " 3.33333333333333D-001"},
  };
  for (const auto& c : cases) expect_masked(c);
}

TEST(FormatMasked, SingleValuesUseTheLetterE) {
  expect_masked({"##.##^^^^^", 12345.678, " 1.23E+004"}, true);
  expect_masked({"##^^^^^", -3e-30, "-3E-030"}, true);
  // Digits come from the 32-bit value: 0.1f is 0.1, not 0.100000001490116.
  expect_masked({"#.##########", 0.1f, "0.1000000000"}, true);
  expect_masked({"#.##########", 0.1f, "0.1000000015"}, false);
}

TEST(FormatMaskedText, FitsTheTextIntoTheField) {
  const struct {
    const char* mask;
    const char* text;
    const char* result;
  } cases[] = {
      {"\\  \\", "1998", "1998"},
      {"\\  \\", "19985", "1998"},
      {"\\  \\", "98", "98  "},
      {"\\\\", "3", "3 "},
      {"\\\\", "12", "12"},
      {"\\\\", "", "  "},
      {"Year \\  \\!", "1998", "Year 1998!"},
      {"a\\b", "x", "a\\b"},  // no closing backslash: no field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(format_masked_text(c.mask, c.text), c.result);
  }
}

TEST(NumberMask, BuildsTheMaskAndTheValueToPrint) {
  const struct {
    int16_t decimals;
    int grouping;
    double value;
    const char* mask;
    int16_t decimals_used;
    double value_to_print;
    const char* printed;
  } cases[] = {
      {2, 1, 1234.5678, "#,###.##", 2, 1234.57, "1,234.57"},
      {1, 0, -0.25, "##.#", 1, -0.2, "-0.2"},  // halves upward
      {1, 0, 0.25, "#.#", 1, 0.3, "0.3"},
      {0, 0, 0.25, "##^^^^^", 0, 0.25, " 3D-001"},
      {0, 0, 1e300, "##^^^^^", 0, 1e300, " 1D+300"},
      {2, 1, 0, "##", 2, 0, " 0"},
      {6, 1, 123456789.123, "###,###,###.######", 6, 123456789.123, "123,456,789.123000"},
      {1, 0, 999.96, "####.#", 1, 1000, "1000.0"},
      {0, 0, -5, "##", 0, -5, "-5"},
      {0, 1, 123456, "###,###", 0, 123456, "123,456"},
      {0, 0, 1234, "####", 0, 1234, "1234"},
      {1, 1, -1234567.89, "##,###,###.#", 1, -1234567.9, "-1,234,567.9"},
      {6, 0, 123456789012.5, "############.###", 3, 123456789012.5, "123456789012.500"},
      {2, 1, 0.004, "##.##^^^^^", 2, 0.004, " 4.00D-003"},
      {2, 1, 0.01, "#.##", 2, 0.01, "0.01"},
      {1, 1, 1.5e14, "##.#^^^^^", 1, 1.5e14, " 1.5D+014"},
      {1, 1, -20, "###.#", 1, -20, "-20.0"},
      {20, 0, 1e20, "##.##############^^^^^", 14, 1e20, " 1.00000000000000D+020"},
      {24, 0, -2e-9, "##.#####################", 23, -2e-9, "-0.000000002000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " with " + std::to_string(c.decimals) + " decimals");
    const NumberMask m = number_mask(c.decimals, c.grouping, c.value);
    EXPECT_EQ(m.mask, c.mask);
    EXPECT_EQ(m.decimals, c.decimals_used);
    EXPECT_DOUBLE_EQ(m.value, c.value_to_print);
    EXPECT_EQ(format_masked(m.mask, m.value), c.printed);
  }
}

// The decimals are limited with floor(ln a / ln 10); at 1000 that quotient is 2.9999999999999996,
// which allows twelve decimals where a decimal logarithm would allow eleven.
TEST(NumberMask, LogarithmQuotientAtAPowerOfTen) {
  ASSERT_LT(std::log(1000.0) / std::log(10.0), 3.0);
  const NumberMask m = number_mask(14, 0, 1000);
  EXPECT_EQ(m.decimals, 12);
  EXPECT_EQ(m.mask, "####.############");
}

}  // namespace
}  // namespace tks

#include "modem/service_line.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

// Feeds text until a line ends; returns the line (terminator included) and the rest.
std::string collect(std::string_view& input) {
  std::string line;
  while (!input.empty()) {
    const char c = input.front();
    input.remove_prefix(1);
    if (add_service_character(line, c)) break;
  }
  return line;
}

TEST(ServiceLine, EndsAtMarkersAndCarriageReturnsButNotLineFeeds) {
  std::string_view input = "ATZX3\r\nOK\r\n50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) *\r\nx#";
  EXPECT_EQ(collect(input), "ATZX3\r");
  EXPECT_EQ(collect(input), "\nOK\r");
  EXPECT_EQ(collect(input), "\n50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) *");
  // The CR and LF after a marker give an empty line.
  EXPECT_EQ(strip_control_characters(collect(input)), "");
  EXPECT_EQ(collect(input), "\nx#");
}

TEST(ServiceLine, MarkerInsideTextEndsTheLineThere) {
  std::string_view input = "abc*def\r";
  EXPECT_EQ(collect(input), "abc*");
  EXPECT_EQ(collect(input), "def\r");
}

TEST(ServiceLine, LineThatNeverEndsKeepsOnlyItsNewestCharacters) {
  std::string line;
  for (int i = 0; i < 100000; ++i) {
    EXPECT_FALSE(add_service_character(line, static_cast<char>('A' + i % 26)));
    ASSERT_LE(line.size(), kLongestServiceLine);
  }
  // Reading goes on: the time code that follows still ends with its marker.
  const std::string code = "\n50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) *";
  bool ended = false;
  for (const char c : code) ended = add_service_character(line, c);
  EXPECT_TRUE(ended);
  EXPECT_EQ(line.size(), kLongestServiceLine);
  EXPECT_EQ(line.substr(line.size() - code.size()), code);
}

TEST(ServiceLine, StripRemovesCodesZeroToThirtyOneOnly) {
  const std::string raw = std::string("\0\x01 A\x1f\x7f\xb3\r\n", 9);
  EXPECT_EQ(strip_control_characters(raw), std::string(" A\x7f\xb3"));
}

TEST(ServiceLine, ResultWordsOnlyAsWholeExactLines) {
  for (const char* word : {"ERROR", "NO DIALTONE", "BUSY", "NO CARRIER", "NO ANSWER"}) {
    EXPECT_TRUE(is_result_word(word)) << word;
  }
  for (const char* other : {"OK", "CONNECT 1200", "busy", "BUSY NOW", " BUSY", "BUSY ", "NO CARRIER 2", ""}) {
    EXPECT_FALSE(is_result_word(other)) << other;
  }
}

}  // namespace
}  // namespace tks

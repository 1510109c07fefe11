#include "common/console.h"

#include <gtest/gtest.h>

#include "common/scripted_keyboard.h"

namespace tks {
namespace {

class ConsoleTest : public testing::Test {
 protected:
  Screen screen_;
  ScriptedKeyboard keys_;
  Console console_{screen_, keys_, nullptr};
};

TEST_F(ConsoleTest, ReadKeyLeavesTheCodeAloneWhenNoKeyWaits) {
  KeyCode code = 1234;
  EXPECT_FALSE(console_.read_key(code));
  EXPECT_EQ(code, 1234);
  keys_.press(key::kF1);
  keys_.type("a");
  EXPECT_TRUE(console_.read_key(code));
  EXPECT_EQ(code, 359);
  EXPECT_TRUE(console_.read_key(code));
  EXPECT_EQ(code, 97);
}

TEST_F(ConsoleTest, WaitForAnyKeyPromptsAndConsumesOneKey) {
  keys_.press(key::kF5);
  keys_.type("x");
  screen_.locate(20, 1);
  console_.wait_for_any_key();
  EXPECT_EQ(screen_.row_text(20).substr(0, 28), "Press any key to continue...");
  EXPECT_EQ(screen_.cursor_row(), 21);
  KeyCode code = 0;
  EXPECT_TRUE(console_.read_key(code));
  EXPECT_EQ(code, 'x');
}

TEST_F(ConsoleTest, ClearAreaBlanksRows12To25WithoutScrolling) {
  for (int r = 1; r <= 25; ++r) {
    screen_.locate(r, 1);
    screen_.print(std::string(r == 25 ? 79 : 80, static_cast<char>('A' + r % 26)));
  }
  console_.clear_area(12, 1, 1120);
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(screen_.row_text(r), std::string(80, static_cast<char>('A' + r % 26)));
  for (int r = 12; r <= 25; ++r) EXPECT_EQ(screen_.row_text(r), std::string(80, ' '));
}

TEST_F(ConsoleTest, ReadLineTrimsEditsAndUnquotes) {
  struct Case {
    const char* typed;
    const char* entry;
  } cases[] = {
      {"  475d  \r", "475d"}, {"12x\b3\r", "123"}, {"\b\bab\r", "ab"}, {"\"3,5\"\r", "3,5"}, {"\r", ""},
  };
  for (const Case& c : cases) {
    keys_.type(c.typed);
    screen_.clear();
    EXPECT_EQ(console_.read_line("Value:"), c.entry) << c.typed;
    EXPECT_EQ(screen_.cursor_row(), 2);
    EXPECT_EQ(screen_.cursor_column(), 1);
  }
}

TEST_F(ConsoleTest, ReadLineRefusesACommaOutsideQuotes) {
  keys_.type("3,5\r7\r");
  screen_.clear();
  EXPECT_EQ(console_.read_line("AF:"), "7");
  EXPECT_EQ(screen_.row_text(1).substr(0, 6), "AF:3,5");
  EXPECT_EQ(screen_.row_text(2).substr(0, 16), "Redo from start ");
  EXPECT_EQ(screen_.row_text(3).substr(0, 5), "AF:7 ");
}

TEST_F(ConsoleTest, BackspaceErasesTheCharacterOnTheScreen) {
  keys_.type("ab\b\r");
  screen_.clear();
  console_.read_line("> ");
  EXPECT_EQ(screen_.row_text(1).substr(0, 4), "> a ");
}

TEST_F(ConsoleTest, ReadNumberAcceptsOnlyOneDecimalNumber) {
  keys_.type("12abc\r1,5\r-2.5E3\r");
  screen_.clear();
  EXPECT_EQ(console_.read_number("Hours? "), -2500.0);
  EXPECT_EQ(screen_.row_text(2).substr(0, 15), "Redo from start");
  EXPECT_EQ(screen_.row_text(4).substr(0, 15), "Redo from start");
  keys_.type("\r");
  EXPECT_EQ(console_.read_number("Hours? "), 0.0);
}

TEST(SplitWords, RunsOfBlanksAndTabsSeparateWords) {
  int count = -1;
  EXPECT_EQ(split_words("  1998  11 5 ", 3, count), (std::vector<std::string>{"1998", "11", "5"}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(split_words("  1998  11 5 7", 3, count), (std::vector<std::string>{"1998", "11", "5"}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(split_words("    ", 3, count), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(split_words("a\tb", 3, count), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace tks

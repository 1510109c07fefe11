#include "tools/hayes_commands.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

using Kind = ModemCommand::Kind;

TEST(HayesCommands, CommandLinesAsTheModemUnderstandsThem) {
  struct Case {
    const char* line;
    Kind kind;
    const char* dial;
    bool reset;
  };
  const Case cases[] = {
      {"ATZX3", Kind::kOk, "", true},        // tksmodem's default initialization
      {"at", Kind::kOk, "", false},          // either case
      {"AT&F E1 V1", Kind::kOk, "", false},  // blanks between commands
      {"AT&D2", Kind::kOk, "", false},       // an & command with a D in it dials nothing
      {"ATS0=1S7?", Kind::kOk, "", false},   // registers set and asked
      {"ATDT1-303-494-4774", Kind::kDial, "T1-303-494-4774", false},
      {"atdp555 0100", Kind::kDial, "p555 0100", false},  // the rest of the line, as typed
      {"ATZDT123", Kind::kDial, "T123", true},            // commands before the dial are carried out
      {"ATD", Kind::kDial, "", false},
      {"AT?", Kind::kError, "", false},
      {"ATS=1", Kind::kError, "", false},  // a register needs its number
      {"ATS7", Kind::kError, "", false},   // and = or ?
      {"AT&", Kind::kError, "", false},
      {"AT12345678901234567890123456789012345678901", Kind::kError, "", false},  // 41 characters
  };
  for (const Case& c : cases) {
    const std::optional<ModemCommand> command = parse_modem_command(c.line);
    ASSERT_TRUE(command.has_value()) << c.line;
    EXPECT_EQ(command->kind, c.kind) << c.line;
    EXPECT_EQ(command->dial_string, c.dial) << c.line;
    EXPECT_EQ(command->reset, c.reset) << c.line;
  }
}

TEST(HayesCommands, ALineWithoutATIsNoCommand) {
  for (const char* line : {"", "A", "hello", " ATZ", "%"}) EXPECT_FALSE(parse_modem_command(line).has_value()) << line;
}

TEST(HayesCommands, TheReaderEndsLinesAtCarriageReturnsAndTakesBackspaces) {
  CommandLineReader reader;
  std::string lines;
  for (const char c : std::string("\nATZ\r\nATQX\bX3\r\b\bAT\r")) {
    if (reader.add(c)) lines += "[" + reader.line() + "]";
  }
  EXPECT_EQ(lines, "[ATZ][ATQX3][AT]");
}

}  // namespace
}  // namespace tks

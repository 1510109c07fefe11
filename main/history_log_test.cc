#include "main/history_log.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "main/test_pc.h"

namespace tks {
namespace {

TEST(HistoryLine, FieldsStartOnPrintZones) {
  const ClockFields t{1998, 11, 5, 14, 5, 3, 99};
  EXPECT_EQ(history_line(t, 1.25, 86400.7, "F2"),
            " 1998- 11- 5  "
            " 14: 5: 3     "
            " 1.25         "
            " 86400        "
            "F2\r\n");
}

TEST(HistoryLine, AmountsAndFactorsInPlainNumberText) {
  const ClockFields t{2001, 1, 12, 0, 0, 0, 0};
  struct Case {
    double amount, factor;
    const char* amount_field;
    const char* factor_field;
  } cases[] = {
      {-0.5, -86400.5, "-.5 ", "-86401 "},
      {0.001, 1e300, " .001 ", " 1D+300 "},
      {-12345.67, 172799, "-12345.67 ", " 172799 "},
      {0, 1e15, " 0 ", " 1D+15 "},
  };
  for (const Case& c : cases) {
    const std::string line = history_line(t, c.amount, c.factor, "Auto");
    EXPECT_EQ(line.substr(28, std::string(c.amount_field).size()), c.amount_field) << line;
    EXPECT_EQ(line.substr(42, std::string(c.factor_field).size()), c.factor_field) << line;
    EXPECT_EQ(line.substr(56), "Auto\r\n");
  }
}

TEST(HistoryLine, AFieldEndingOnAZoneBoundaryIsFollowedByAWholeZone) {
  // " 1.234568E+07 " is 14 characters: the factor starts a whole zone later.
  const ClockFields t{1998, 11, 5, 14, 5, 3, 0};
  const std::string line = history_line(t, 12345678, 1, "F4");
  EXPECT_EQ(line.substr(28, 28), " 1.234568E+07 " + std::string(14, ' '));
  EXPECT_EQ(line.substr(56, 3), " 1 ");
}

TEST(HistoryRotation, AnArchiveWithoutAFinalLineEndStillKeepsEveryLineWhole) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  const std::string old_path = old_history_path(s.history_file_path);
  EXPECT_EQ(old_path, pc.directory + "/history.old");
  replace_file_atomically(old_path, "edited by hand");
  replace_file_atomically(s.history_file_path, "entry\r\n");
  rotate_history_file(s.history_file_path);
  EXPECT_EQ(read_whole_file(old_path), "edited by hand\r\nentry\r\n");
}

}  // namespace
}  // namespace tks

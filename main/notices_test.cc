#include "main/notices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "main/test_pc.h"

namespace tks {
namespace {

std::string row(TestPc& pc, int r) {
  std::string text = pc.screen.row_text(r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(TellAdjustment, ARefusedDateIsAWarningAndAKeyOnTheInteractiveScreen) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.screen().locate(21, 1);
  s.screen().print("dialog text in rows 20 to 23");
  pc.keys.type(" ");
  tell_adjustment(s, AdjustmentResult{AdjustmentOutcome::kDateRefused, 0.0, {}});
  EXPECT_TRUE(pc.keys.empty());
  EXPECT_EQ(row(pc, 21), "");  // the dialog rows are blanked
  EXPECT_EQ(row(pc, 22), "");  // and the warning again after the key
  EXPECT_EQ(row(pc, 23), "Press any key to continue...");
  EXPECT_FALSE(s.something_not_done);
}

TEST(TellAdjustment, InAutoModeARefusedDateIsLeftToTheCaller) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.auto_mode = true;
  tell_adjustment(s, AdjustmentResult{AdjustmentOutcome::kDateRefused, 0.0, {}});
  for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(row(pc, r), "") << r;
  // The report goes on below the blanked rows.
  EXPECT_EQ(pc.screen.cursor_row(), 24);
  EXPECT_FALSE(s.something_not_done);
}

TEST(TellAdjustment, EveryProblemIsALineInTheOrderItHappened) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.screen().print("Adjusting the system clock now...");
  tell_adjustment(s, AdjustmentResult{AdjustmentOutcome::kClocksSet, 1.0, {"first", "second"}});
  EXPECT_EQ(row(pc, 1), "Adjusting the system clock now...");
  EXPECT_EQ(row(pc, 2), "first");
  EXPECT_EQ(row(pc, 3), "second");
  EXPECT_TRUE(s.something_not_done);  // Auto mode's exit status says so
}

// Each failure and step not done is told on standard error as well, with the program's name,
// when it is another file than the report: marked with its priority only where it is the journal.
TEST(ReportLine, EachFailureIsAlsoToldWhereProblemsGo) {
  for (const bool journal : {true, false}) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.auto_mode = true;
    std::FILE* problems = std::tmpfile();
    ASSERT_NE(problems, nullptr);
    s.problems_to = problems;
    s.problems_to_journal = journal;
    s.screen().print_line("Adjusting the system clock now...");
    report_problem(s, "The clock was not set.");
    report_warning(s, "The fraction is taken as 0.");
    s.screen().print_line("The system clock has been adjusted by TICKSMITH.");
    std::rewind(problems);
    std::string text;
    for (int c; (c = std::fgetc(problems)) != EOF;) text += static_cast<char>(c);
    std::fclose(problems);
    s.problems_to = nullptr;
    const std::string error = journal ? "<3>" : "", warning = journal ? "<4>" : "";
    EXPECT_EQ(text, error + "ticksmith: The clock was not set.\n" + warning + "ticksmith: The fraction is taken as 0.\n")
        << journal;
  }
}

// Auto mode's report as the journal would get it: problems at error, repairs at warning, every
// other line unmarked; the same report elsewhere has no marks at all.
TEST(ReportLine, OnTheJournalEachFailureCarriesItsPriority) {
  for (const bool journal : {true, false}) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.auto_mode = true;
    s.report_to_journal = journal;
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    s.screen().set_echo(log);
    s.screen().print("Adjusting the system clock now...");
    report_problem(s, "The clock was not set.");
    report_warning(s, "The fraction is taken as 0.");
    s.screen().print_line("The system clock has been adjusted by TICKSMITH.");
    report_line(s, Gravity::kWarning, "No clock adjustment made.");
    s.screen().set_echo(nullptr);
    std::rewind(log);
    std::string text;
    for (int c; (c = std::fgetc(log)) != EOF;) text += static_cast<char>(c);
    std::fclose(log);
    const std::string error = journal ? "<3>" : "", warning = journal ? "<4>" : "";
    EXPECT_EQ(text, "Adjusting the system clock now...\n" + error + "The clock was not set.\n" + warning +
                        "The fraction is taken as 0.\n"
                        "The system clock has been adjusted by TICKSMITH.\n" +
                        warning + "No clock adjustment made.\n")
        << journal;
    EXPECT_EQ(row(pc, 2), "The clock was not set.");  // the screen never shows a mark
    EXPECT_TRUE(s.something_not_done);
  }
}

}  // namespace
}  // namespace tks

#include "main/notices.h"

#include <cstdio>

#include "common/journal_stream.h"

namespace tks {
namespace {

void tell(Session& s, Gravity gravity, const std::string& text) {
  if (s.console.terminal() == nullptr) {
    // No screen of our own (Auto mode, or before the interactive screen starts): one line of
    // output at the cursor.
    report_line(s, gravity, text);
    return;
  }
  Screen& screen = s.screen();
  screen.locate(22, 1);
  screen.write_blanks(160);
  screen.locate(22, 1);
  screen.print(text.substr(0, kScreenColumns));
  screen.new_line();
  s.console.wait_for_any_key();
  s.console.clear_area(22, 1, 160);
}

}  // namespace

void report_line(Session& s, Gravity gravity, const std::string& text) {
  Screen& screen = s.screen();
  if (screen.cursor_column() != 1) screen.new_line();
  const char* mark = gravity == Gravity::kError ? kJournalError : kJournalWarning;
  if (s.report_to_journal) screen.mark_echo_line(mark);
  screen.print(text);
  screen.new_line();
  if (s.problems_to != nullptr) {
    std::fprintf(s.problems_to, "%sticksmith: %s\n", s.problems_to_journal ? mark : "", text.c_str());
    std::fflush(s.problems_to);
  }
}

void report_problem(Session& s, const std::string& text) {
  s.something_not_done = true;
  tell(s, Gravity::kError, text);
}

void report_warning(Session& s, const std::string& text) { tell(s, Gravity::kWarning, text); }

void tell_adjustment(Session& s, const AdjustmentResult& result) {
  if (result.outcome == AdjustmentOutcome::kDateRefused) {
    s.console.clear_area(20, 1, 320);
    if (s.auto_mode) return;
    Screen& screen = s.screen();
    screen.locate(22, 1);
    screen.print("WARNING: The system cannot accept this date. ");
    screen.new_line();
    s.console.wait_for_any_key();
    screen.locate(22, 1);
    screen.write_blanks(80);
    return;
  }
  for (const std::string& problem : result.problems) report_problem(s, problem);
}

}  // namespace tks

#include "report/text_report.h"

#include <gtest/gtest.h>

#include "report/clock_text.h"
#include "report/test_month_run.h"

namespace tks {
namespace {

constexpr double kDay = 86400.0;
const double kNow = day_number_of(1999, 2, 3) * kDay + 3 * 3600.0;

ReportInputs type_2() {
  ReportInputs in;
  in.directory = "/var/lib/ticksmith";
  in.state.system_type = SystemType::kType2;
  in.data_file_bytes = 512;
  in.now = kNow;
  in.clock_name = "the simulated PC";
  in.history.files = {{kOldHistoryFileName, false, 0, ""}, {kHistoryFileName, false, 0, ""}};
  return in;
}

std::string report(const ReportInputs& in) { return text_report(in, report_figures(in)); }

// The report's prose with its line breaks and indents taken out, to look for a sentence however
// it was laid out.
std::string flowed(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    out += ' ';
  }
  return out;
}

void expect_text(const std::string& report, const std::string& sentence) {
  EXPECT_NE(flowed(report).find(sentence), std::string::npos) << "[" << sentence << "] in\n" << report;
}

void expect_line(const std::string& text, const std::string& line) {
  EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << "[" << line << "] in\n" << text;
}

TEST(TextReport, ANewDataFileHasNoMeasurementAndNoHistory) {
  const std::string text = report(type_2());
  expect_text(text, "No measurement yet (adjustment factor 1E+300): ticksmith A corrects practically nothing.");
  expect_line(text, "  None recorded yet.");
  expect_text(text, "No history lines: history recording is off (Setup h in ticksmith switches it on).");
  expect_line(text, "  There is no factor to check yet.");
}

TEST(TextReport, RateMeasurementAndTheErrorNow) {
  // A clock that loses a second a day, measured over 30 days and corrected by 30 s at F8; the
  // last adjustment 2.5 days ago. F5 read the clock 30 s before the stored start, which F8's
  // correction moved; no history to say so.
  ReportInputs in = type_2();
  in.state.adjustment_factor = 86400.0;
  in.state.measurement_start = kNow - 40 * kDay;
  in.state.measurement_end = kNow - 10 * kDay;
  in.state.accumulated_adjustment = 30.0;
  in.state.adjustment_anchor = kNow - 2.5 * kDay;
  in.state.last_adjustment = 1.0;
  const std::string text = report(in);
  expect_text(text, "Adjustment factor 86,400: the clock loses 11.574 ppm (1.000 s a day, 6.09 min a year).");
  expect_text(text, "Measurement started 1998-12-25 02:59:30 (F5, reckoned from the data file: no history line).");
  expect_text(text,
              "Factor computed 1999-01-24 03:00:00 (F8, reckoned from the data file: no history line), over 30.00 "
              "days, with +30.000 s of counted correction.");
  expect_line(text, "  +1.000 s; the next correction covers the time since 1999-01-31 15:00:00.");
  expect_text(text, "if nothing corrected the clock since, it is 2.500 s behind; ticksmith A would correct +2.500 s.");
}

TEST(TextReport, TypeOneErrorNowIsWhatTheNextAutomaticAdjustmentAdds) {
  // The battery clock has run 10 days since the measurement began; the factor -43200 (two
  // seconds gained a day) and the 12 s in effect at the start make -8 s in all; the DOS clock
  // carries 12 s now, so the next automatic adjustment takes 20 s off.
  ReportInputs in = type_2();
  in.state.system_type = SystemType::kType1;
  in.state.adjustment_factor = -43200.0;
  in.state.adjustment_anchor = 12.0;
  in.state.accumulated_adjustment = 12.0;
  in.state.last_adjustment = 12.0;
  in.state.measurement_start = kNow - 12.0 - 10 * kDay;
  const std::string text = report(in);
  expect_text(text, "it is 20.000 s ahead; ticksmith A would correct -20.000 s more.");
}

// The month of test_month_run.h: its F5 and F8 lines are the dates, however far every correction
// since has moved the stored times.
TEST(TextReport, TheMeasurementIsDatedWhenTheKeysWerePressed) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    SCOPED_TRACE(type == SystemType::kType1 ? "type 1" : "type 2");
    TestPc pc(month_pc(type));
    const MonthRun run = month_run(pc, type, true);
    const std::string text = report(run.in);
    expect_line(text, "  Measurement started 1998-11-05 09:59:59 (F5).");
    expect_text(text,
                "Factor computed 1998-11-15 10:00:07 (F8), over 10.00 days, with -19.855 s of counted correction.");
  }
}

TEST(TextReport, TheLastCallsCorrectionWithWhatBecameOfIt) {
  TestPc pc(month_pc(SystemType::kType2));
  const MonthRun run = month_run(pc, SystemType::kType2, true);
  const std::vector<HistoryEntry>& h = run.in.history.entries;
  ReportInputs not_applied = run.in;
  not_applied.history.entries.pop_back();
  ReportInputs not_known = not_applied;
  not_known.state.history_enabled = false;

  const std::string applied_text = report(run.in);
  expect_text(applied_text,
              "It was applied with F2 at " + date_time_text(h.back().clock_value) + " and is in the clock already.");
  expect_text(applied_text, "Do not apply it again:");
  EXPECT_EQ(applied_text.find("to apply with"), std::string::npos) << applied_text;

  const std::string waiting = report(not_applied);
  expect_text(waiting, "no history line applied it. If the call came after the last clock change (" +
                           date_time_text(h[h.size() - 2].clock_value) +
                           ", Auto), ticksmith shows it as the display "
                           "offset at every start until the next call replaces it, to apply with F2, F4, F5 or F8.");
  expect_text(waiting, "If the clock was changed after the call, the correction is out of date: call again first.");

  expect_text(report(not_known), "History recording is off, so this report cannot tell whether it was applied:");

  struct Case {
    double correction;
    const char* text;
  } cases[] = {
      {5000000000.0, "The last call failed: no correction stored (5000000000)."},
      {0.0, "No correction stored (0): no call made yet, or one that found the clock right."},
  };
  for (const Case& c : cases) {
    ReportInputs in = type_2();
    in.state.time_service_correction = c.correction;
    expect_text(report(in), c.text);
  }
}

// A month of history on both system types, with everything that makes a report long: a long
// directory name, damaged lines, a clock that cannot be read, a call not applied.
TEST(TextReport, EveryLineFitsInEightyColumns) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    for (const bool call_applied : {true, false}) {
      SCOPED_TRACE(std::string(type == SystemType::kType1 ? "type 1" : "type 2") +
                   (call_applied ? ", call applied" : ", call not applied"));
      TestPc pc(month_pc(type));
      MonthRun run = month_run(pc, type, call_applied);
      std::vector<ReportInputs> variants{run.in};
      ReportInputs& worst = variants.emplace_back(run.in);
      worst.directory = "/srv/clocks/" + std::string(120, 'x') + "/a directory with blanks in its name";
      worst.now.reset();
      worst.clock_problem = "the clock cannot be read (" + std::string(150, 'y') + " and more words after it).";
      worst.history.files[0] = {kOldHistoryFileName, true, 3, "cannot read " + std::string(90, 'z')};
      parse_history_text(kOldHistoryFileName,
                         " 1998- 11- 4 " + std::string(150, '#') + "\r\n" +
                             " 1998- 11- 4   3: 0: 4       2.5           1D+300        Stretched " +
                             std::string(40, 'q') + "\r\n 1998- 11- 4   3:\r\n",
                         worst.history);
      for (const ReportInputs& in : variants) {
        const std::string text = report(in);
        size_t start = 0, widest = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start = end + 1)) {
          EXPECT_LE(end - start, kReportWidth) << "[" << text.substr(start, end - start) << "]";
          widest = std::max(widest, end - start);
        }
        EXPECT_GT(widest, 70u);  // the lines are filled, not cut short
        for (const char* heading : {"System", "Rate", "Last adjustment", "Time service", "History", "Factor check"}) {
          expect_line(text, heading);
        }
      }
      expect_text(report(worst), "3 lines could not be read and are left out of this report:");
    }
  }
}

TEST(TextReport, HistoryByLabelAndTheLinesThatCannotBeRead) {
  ReportInputs in = type_2();
  in.state.history_enabled = true;
  in.history.files[1] = {kHistoryFileName, true, 4, ""};
  parse_history_text(kHistoryFileName,
                     " 1998- 11- 5   3: 0: 4       2.5           1D+300        F5\r\n"
                     " 1998- 11- 6   3: 0: 4      -1.5           1D+300        Auto\r\n"
                     " 1998- 11- 7   3: 0: 4      -1             1D+300        Auto\r\n"
                     " 1998- 11- 8 \x1b]0;owned\x07\r\n",
                     in.history);
  const std::string text = report(in);
  expect_line(text, "  history.old: none; history.tks: 4 lines.");
  expect_line(text, "  Auto            2       -2.500");
  expect_line(text, "  F5              1        2.500");
  expect_line(text, "  F4              0        0.000");
  expect_line(text, "  1 line could not be read and is left out of this report:");
  expect_line(text, "    history.tks line 4: no time of day after the date: \" 1998- 11- 8 ?]0;owned?\"");
}

// A log damaged wholesale names its first unreadable lines and counts the rest.
TEST(TextReport, OnlyTheFirstUnreadableLinesAreListed) {
  ReportInputs in = type_2();
  in.state.history_enabled = true;
  std::string text;
  for (int i = 1; i <= 25; ++i) text += "damaged " + std::to_string(i) + "\r\n";
  parse_history_text(kHistoryFileName, text, in.history);
  const std::string shown = report(in);
  expect_line(shown, "  25 lines could not be read and are left out of this report:");
  expect_line(shown, "    history.tks line 20: no date at its start: \"damaged 20\"");
  EXPECT_EQ(shown.find("damaged 21"), std::string::npos) << shown;
  expect_line(shown, "    and 5 more lines not listed here.");
}

}  // namespace
}  // namespace tks

#include "report/text_report.h"

#include <gtest/gtest.h>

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

std::string report(const ReportInputs& in) {
  return text_report(in, check_factor(in.history.entries, in.state.system_type, in.state.adjustment_factor));
}

void expect_line(const std::string& text, const std::string& line) {
  EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << "[" << line << "] in\n" << text;
}

TEST(TextReport, ANewDataFileHasNoMeasurementAndNoHistory) {
  const std::string text = report(type_2());
  expect_line(text, "  No measurement yet (adjustment factor 1E+300): ticksmith A corrects practically nothing.");
  expect_line(text, "  None recorded yet.");
  expect_line(text, "  No history lines: history recording is off (Setup h in ticksmith switches it on).");
  expect_line(text, "  There is no factor to check yet.");
}

TEST(TextReport, RateMeasurementAndTheErrorNow) {
  // A clock that loses a second a day, measured over 30 days; the last adjustment 2.5 days ago.
  ReportInputs in = type_2();
  in.state.adjustment_factor = 86400.0;
  in.state.measurement_start = kNow - 40 * kDay;
  in.state.measurement_end = kNow - 10 * kDay;
  in.state.adjustment_anchor = kNow - 2.5 * kDay;
  in.state.last_adjustment = 1.0;
  const std::string text = report(in);
  expect_line(text, "  Adjustment factor 86,400: the clock loses 11.574 ppm (1.000 s a day, 6.09 min a year).");
  expect_line(text, "  Measurement started 1998-12-25 03:00:00 (F5).");
  expect_line(text,
              "  Factor computed 1999-01-24 03:00:00 (F8), over 30.00 days, with +30.000 s of counted correction.");
  expect_line(text, "  +1.000 s; the next correction covers the time since 1999-01-31 15:00:00.");
  expect_line(text, "  corrected the clock since, it is 2.500 s behind; ticksmith A would correct +2.500 s.");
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
  expect_line(text, "  correction, it is 20.000 s ahead; ticksmith A would correct -20.000 s more.");
}

TEST(TextReport, StatesOfTheLastTimeServiceCall) {
  struct Case {
    double correction;
    const char* line;
  } cases[] = {
      {5000000000.0, "  The last call failed: no correction stored (5000000000)."},
      {0.0, "  No correction stored (0): no call made yet, or one that found the clock right."},
      {-2.25, "  The last call measured a correction of -2.250 s; ticksmith shows it as the"},
  };
  for (const Case& c : cases) {
    ReportInputs in = type_2();
    in.state.time_service_correction = c.correction;
    expect_line(report(in), c.line);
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

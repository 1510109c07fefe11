/*
 * Checks the JSON text, mostly by searching it for fragments that include line breaks and
 * indentation, so a change of layout or key order shows up here too. Strings are tested through
 * json_string alone; the other tests run report_figures and json_report on the same inputs.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <cmath>

#include "report/test_month_run.h"

namespace tks {
namespace {

TEST(JsonReport, TextsFromFilesBecomeValidJsonStrings) {
  // The last row's six bytes form no valid UTF-8, and each becomes one "?".
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/var/lib/\"tks\"\\", "\"/var/lib/\\\"tks\\\"\\\\\""},
      {"\x1b[2J\t\x7f", "\"\\u001b[2J\\u0009\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // well-formed UTF-8 stays
      {"\xff\xc0\xaf\xed\xa0\x80", "\"??????\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

// A damaged data file: what is no number or no date is null, never a text JSON cannot read.
TEST(JsonReport, FiguresThatAreNoNumbersAreNull) {
  ReportInputs in;
  in.state.system_type = SystemType::kType2;
  in.state.adjustment_factor = std::nan("");
  // The measurement counts as started, but 1e300 is no day of the calendar, so its object is there
  // with "started" null.
  in.state.measurement_start = 1e300;
  in.state.measurement_end = 1e300;
  const std::string json = json_report(in, report_figures(in));
  EXPECT_NE(json.find("\n  \"factor\": null,\n  \"rate\": null,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"started\": null,"), std::string::npos) << json;
  EXPECT_EQ(json.find("nan"), std::string::npos) << json;
}

TEST(JsonReport, TheLastCallAndTheKeyThatAppliedIt) {
  TestPc pc(month_pc(SystemType::kType2));
  const MonthRun run = month_run(pc, SystemType::kType2, true);
  const std::string json = json_report(run.in, report_figures(run.in));
  EXPECT_NE(json.find("\"last_call\": {\n    \"outcome\": \"applied\",\n    \"correction_s\": "), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"applied_by\": {\n      \"label\": \"F2\",\n      \"at\": \"1998-12-05T10:00:07\","),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"started\": \"1998-11-05T09:59:59\",\n    \"started_from\": \"history\","), std::string::npos)
      << json;
}

}  // namespace
}  // namespace tks

// The text report tksreport writes on standard output: the system, the clock's rate and the
// measurement it came from, the last adjustment and the error the clock has now, what became of
// the last time-service call, the history by label, and the check of the factor. Every line fits
// in 80 columns.
#pragma once

#include <string>

#include "report/report_figures.h"

namespace tks {

// The widest line of the report.
constexpr size_t kReportWidth = 80;

std::string text_report(const ReportInputs& in, const ReportFigures& figures);

}  // namespace tks

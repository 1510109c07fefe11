// The report as one JSON object (tksreport --json), for monitoring: the same figures as the text
// report, field by field as tksreport(1) describes them. Dates are the PC clock's readings, in
// the time mode it keeps, as "YYYY-MM-DDTHH:MM:SS" without a zone; amounts are seconds, rates
// parts per million; a figure that does not apply, or is no number, is null.
#pragma once

#include <string>

#include "report/report_figures.h"

namespace tks {

std::string json_report(const ReportInputs& in, const ReportFigures& figures);

// A text as a JSON string, quotes included: well-formed UTF-8 stays, other bytes become "?".
std::string json_string(std::string_view text);

}  // namespace tks

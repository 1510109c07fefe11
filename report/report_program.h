// tksreport: the rate, the adjustments and the history of a TKS directory, read and never
// changed. The data file is read through the same codec as the programs that write it, the
// history files with the same limits and opens, and the clock through the platform that
// TKS_CLOCK names.
#pragma once

#include <string>
#include <vector>

namespace tks {

constexpr int kReportDone = 0;
constexpr int kReportNotMade = 1;  // no report (the line on standard error says why), or a file not written
constexpr int kReportUsage = 2;

extern const char* const kTksreportUsage;

int run_tksreport(const std::vector<std::string>& arguments);

}  // namespace tks

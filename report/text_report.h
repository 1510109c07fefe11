// The text report tksreport writes on standard output: the system, the clock's rate and the
// measurement it came from, the last adjustment and the error the clock has now, the last
// time-service call, the history by label, and the check of the factor.
#pragma once

#include <optional>
#include <string>

#include "common/data_file.h"
#include "report/factor_check.h"
#include "report/history_reader.h"

namespace tks {

struct ReportInputs {
  std::string directory;  // as the user named it, for the heading
  PersistentState state;
  size_t data_file_bytes = 0;
  HistoryLog history;
  std::optional<ClockValue> now;  // the DOS clock read through the platform
  std::string clock_name;         // "the simulated PC", "this machine"
  std::string clock_problem;      // why the clock could not be read, or ""
};

std::string text_report(const ReportInputs& in, const FactorCheck& check);

}  // namespace tks

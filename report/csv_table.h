// The series of the picture as a table for spreadsheets: a header line, then one line per
// history line, comma-separated, with CR LF line ends.
//
//   date,time,label,amount_s,factor,correction_s,predicted_s,file,line
//
// correction_s is the cumulative correction (see correction_series.h), predicted_s the factor's
// prediction (empty before the prediction starts, or without a measurement).
#pragma once

#include <string>
#include <vector>

#include "report/correction_series.h"
#include "report/history_reader.h"

namespace tks {

std::string csv_table(const std::vector<HistoryEntry>& entries, const CorrectionSeries& series);

}  // namespace tks

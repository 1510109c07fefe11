#include "report/csv_table.h"

#include <cstdio>

namespace tks {
namespace {

// Only the labels the programs write reach the table, but a field with a comma or a quote would
// still be quoted as spreadsheets expect.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string decimal(double v, const char* format) {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

std::string csv_table(const std::vector<HistoryEntry>& entries, const CorrectionSeries& series) {
  // The error columns come last, after the columns of earlier versions, so that a spreadsheet
  // made for those still finds its columns where they were.
  std::string table =
      "date,time,label,amount_s,factor,correction_s,predicted_s,file,line,error_before_s,predicted_error_s\r\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    const SeriesPoint& p = series.points[i];
    char when[48];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d,%02d:%02d:%02d", e.time.year, e.time.month, e.time.day,
                  e.time.hour, e.time.minute, e.time.second);
    table += std::string(when) + "," + csv_field(e.label) + "," + decimal(e.amount, "%.7g") + "," +
             decimal(e.factor, "%.15g") + "," + decimal(p.cumulative, "%.3f") + "," +
             (p.predicted ? decimal(*p.predicted, "%.3f") : std::string()) + "," + csv_field(e.file) + "," +
             std::to_string(e.line_number) + "," + (p.error_before ? decimal(*p.error_before, "%.3f") : std::string()) +
             "," + (p.predicted_error ? decimal(*p.predicted_error, "%.3f") : std::string()) + "\r\n";
  }
  return table;
}

}  // namespace tks

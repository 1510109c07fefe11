// tksreport on arbitrary files: the first 216 bytes are the data file's records 1 to 27, the rest
// the history log. Whatever they hold, the reading, the arithmetic and the four writers finish,
// the picture has one step per readable line, no line of the report is wider than 80 columns, and
// neither the report, the JSON object nor the picture carries a control byte from the files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/data_file.h"
#include "report/correction_series.h"
#include "report/csv_table.h"
#include "report/json_report.h"
#include "report/report_figures.h"
#include "report/svg_chart.h"
#include "report/text_report.h"

namespace {

constexpr size_t kRecordBytes = 27 * 8;

bool has_control_byte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7f; });
}

bool has_wide_line(const std::string& text) {
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start = end + 1)) {
    if (end - start > tks::kReportWidth) return true;
  }
  return false;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tks::ReportInputs in;
  in.directory = bytes.substr(0, 16);
  const tks::DataFileImage image(bytes.substr(0, kRecordBytes));
  in.data_file_bytes = image.bytes().size();
  tks::load_data_image(image, in.state);
  in.history.files = {{tks::kOldHistoryFileName, false, 0, ""}, {tks::kHistoryFileName, true, 0, ""}};
  if (size > kRecordBytes) tks::parse_history_text(tks::kHistoryFileName, bytes.substr(kRecordBytes), in.history);
  in.now = in.state.measurement_end;  // any clock value, as a clock read now might give
  in.clock_name = "the simulated PC";

  const tks::ReportFigures figures = tks::report_figures(in);
  const tks::CorrectionSeries series =
      tks::correction_series(in.history.entries, in.state.system_type, in.state.adjustment_factor);
  const std::string report = tks::text_report(in, figures);
  const std::string json = tks::json_report(in, figures);
  const std::string svg = tks::svg_chart(in.history.entries, series, {in.directory, in.directory});
  const std::string csv = tks::csv_table(in.history.entries, series);
  if (has_control_byte(report) || has_control_byte(json) || has_control_byte(svg)) __builtin_trap();
  if (has_wide_line(report)) __builtin_trap();
  if (count(svg, "<g class=\"step\"") != in.history.entries.size()) __builtin_trap();
  if (count(csv, "\r\n") != in.history.entries.size() + 1) __builtin_trap();
  return 0;
}

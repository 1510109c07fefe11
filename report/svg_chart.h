// The picture of the clock's corrections: an SVG file any browser shows. The cumulative
// correction is drawn as steps, one per history line, coloured by label; the line the factor
// predicts is dashed; the time axis is marked with dates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/correction_series.h"
#include "report/history_reader.h"

namespace tks {

struct ChartText {
  std::string title;          // any text, the directory's name included: escaped when written
  std::string factor_legend;  // the prediction's legend, "" when there is none
};

std::string svg_chart(const std::vector<HistoryEntry>& entries, const CorrectionSeries& series, const ChartText& text);

// A text as XML character data or an attribute value: & < > " ' as references, and anything that
// is not well-formed UTF-8 or is a control character (neither may appear in XML) as "?".
std::string xml_text(std::string_view text);

}  // namespace tks

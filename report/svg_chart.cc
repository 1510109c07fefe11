#include "report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "report/clock_text.h"
#include "report/utf8_text.h"

namespace tks {
namespace {

constexpr double kWidth = 1000, kHeight = 540;
constexpr double kLeft = 80, kRight = 760, kTop = 50, kBottom = 470;  // the plot area

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string colour_of(std::string_view label) {
  static const std::map<std::string_view, const char*> colours = {
      {"Auto", "#1f77b4"}, {"F2", "#2ca02c"},        {"F4", "#d62728"},     {"F5", "#9467bd"},        {"F8", "#8c564b"},
      {"Mode", "#7f7f7f"}, {"Auto Mode", "#bcbd22"}, {"Travel", "#17becf"}, {"Longitude", "#e377c2"},
  };
  const auto it = colours.find(label);
  return it == colours.end() ? "#000000" : it->second;
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most about `count` parts.
double nice_step(double range, int count) {
  const double raw = range / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

// Days between date marks: the first of these that leaves at most eight marks.
double date_step_days(double days) {
  for (const double step : {1.0, 2.0, 7.0, 14.0, 30.0, 61.0, 91.0, 182.0, 365.0, 730.0, 1826.0, 3652.0}) {
    if (days / step <= 8.0) return step;
  }
  return std::ceil(days / 8.0 / 3652.0) * 3652.0;
}

class Scale {
 public:
  Scale(double from, double to, double pixel_from, double pixel_to)
      : from_(from), to_(to), pixel_from_(pixel_from), pixel_to_(pixel_to) {}
  double operator()(double v) const { return pixel_from_ + (v - from_) / (to_ - from_) * (pixel_to_ - pixel_from_); }

 private:
  double from_, to_, pixel_from_, pixel_to_;
};

}  // namespace

std::string xml_text(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x80) {
          const size_t n = utf8_sequence(text.substr(i));
          if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
          }
          out += '?';
        } else {
          out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
        }
    }
    ++i;
  }
  return out;
}

std::string svg_chart(const std::vector<HistoryEntry>& entries, const CorrectionSeries& series, const ChartText& text) {
  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" + number(kHeight) +
         "\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + number(kLeft) + "\" y=\"28\" font-size=\"16\">" + xml_text(text.title) + "</text>\n";
  const std::vector<SeriesPoint>& points = series.points;
  if (points.empty()) {
    svg += "<text x=\"" + number(kLeft) + "\" y=\"" + number((kTop + kBottom) / 2) +
           "\">No history lines to draw.</text>\n</svg>\n";
    return svg;
  }

  // The ranges: every point, the prediction, and zero.
  double t_from = points.front().time, t_to = points.front().time;
  double c_from = 0.0, c_to = 0.0;
  for (const SeriesPoint& p : points) {
    t_from = std::min(t_from, p.time);
    t_to = std::max(t_to, p.time);
    c_from = std::min(c_from, p.cumulative);
    c_to = std::max(c_to, p.cumulative);
    if (p.predicted) {
      c_from = std::min(c_from, *p.predicted);
      c_to = std::max(c_to, *p.predicted);
    }
  }
  if (t_to - t_from < kSecondsPerDay) t_to = t_from + kSecondsPerDay;
  if (c_to - c_from < 1.0) c_to = c_from + 1.0;
  const double c_step = nice_step(c_to - c_from, 6);
  c_from = std::floor(c_from / c_step) * c_step;
  c_to = std::ceil(c_to / c_step) * c_step;
  const Scale x(t_from, t_to, kLeft, kRight);
  const Scale y(c_from, c_to, kBottom, kTop);

  // Axes and their marks.
  svg += "<g class=\"axes\" stroke=\"#999999\" fill=\"none\">\n";
  svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" + number(kRight - kLeft) +
         "\" height=\"" + number(kBottom - kTop) + "\"/>\n";
  svg += "<line class=\"zero\" x1=\"" + number(kLeft) + "\" y1=\"" + number(y(0.0)) + "\" x2=\"" + number(kRight) +
         "\" y2=\"" + number(y(0.0)) + "\" stroke=\"#333333\"/>\n";
  svg += "</g>\n<g class=\"y-axis\" text-anchor=\"end\">\n";
  const int c_marks = static_cast<int>(std::lround((c_to - c_from) / c_step));
  for (int k = 0; k <= c_marks; ++k) {
    const double c = c_from + k * c_step;
    char mark[32];
    std::snprintf(mark, sizeof mark, "%g", std::fabs(c) < c_step / 2 ? 0.0 : c);
    svg += "<text x=\"" + number(kLeft - 6) + "\" y=\"" + number(y(c) + 4) + "\">" + mark + "</text>\n";
  }
  svg += "</g>\n";
  svg += "<text x=\"20\" y=\"" + number((kTop + kBottom) / 2) + "\" transform=\"rotate(-90 20 " +
         number((kTop + kBottom) / 2) + ")\" text-anchor=\"middle\">correction in effect (seconds)</text>\n";
  svg += "<g class=\"x-axis\" text-anchor=\"middle\">\n";
  const double day_step = date_step_days((t_to - t_from) / kSecondsPerDay);
  for (double day = std::ceil(t_from / kSecondsPerDay / day_step) * day_step; day * kSecondsPerDay <= t_to;
       day += day_step) {
    const double t = day * kSecondsPerDay;
    svg += "<line x1=\"" + number(x(t)) + "\" y1=\"" + number(kBottom) + "\" x2=\"" + number(x(t)) + "\" y2=\"" +
           number(kBottom + 5) + "\" stroke=\"#999999\"/>\n";
    svg += "<text class=\"date\" x=\"" + number(x(t)) + "\" y=\"" + number(kBottom + 20) + "\">" + date_text(t) +
           "</text>\n";
  }
  svg += "</g>\n";

  // The prediction under the steps.
  if (series.prediction_start) {
    const SeriesPoint& start = points[*series.prediction_start];
    svg += "<path class=\"predicted\" d=\"M " + number(x(start.time)) + " " + number(y(start.cumulative)) + " L " +
           number(x(t_to)) + " " + number(y(series.predicted_at(t_to))) +
           "\" stroke=\"#ff7f0e\" stroke-width=\"2\" stroke-dasharray=\"8 5\" fill=\"none\"/>\n";
  }

  // One step per history line: along at the correction before it, then up or down to the one
  // after it. A clock set back in time would draw the step backwards; it is drawn at the time of
  // the step before.
  svg += "<g class=\"steps\" fill=\"none\" stroke-width=\"1.5\">\n";
  double x_before = x(points.front().time), y_before = y(0.0);
  std::map<std::string, int> counts;
  for (size_t i = 0; i < points.size(); ++i) {
    const HistoryEntry& e = entries[i];
    const std::string colour = colour_of(e.label);
    const double x_at = std::max(x_before, x(points[i].time));
    const double y_at = y(points[i].cumulative);
    ++counts[e.label];
    svg += "<g class=\"step\" data-label=\"" + xml_text(e.label) + "\">";
    svg += "<title>" + date_time_text(e.clock_value) + " " + xml_text(e.label) + " " + signed_seconds(e.amount) +
           "</title>";
    svg += "<path d=\"M " + number(x_before) + " " + number(y_before) + " H " + number(x_at) + " V " + number(y_at) +
           "\" stroke=\"" + colour + "\"/>";
    svg += "<circle cx=\"" + number(x_at) + "\" cy=\"" + number(y_at) + "\" r=\"2.5\" fill=\"" + colour +
           "\" stroke=\"none\"/></g>\n";
    x_before = x_at;
    y_before = y_at;
  }
  svg += "</g>\n";

  // The legend: the labels drawn, with their counts, and the prediction.
  svg += "<g class=\"legend\">\n";
  double row = kTop + 10;
  for (const auto& [label, count] : counts) {
    svg += "<rect x=\"" + number(kRight + 20) + "\" y=\"" + number(row - 9) + "\" width=\"12\" height=\"12\" fill=\"" +
           colour_of(label) + "\"/>";
    svg += "<text x=\"" + number(kRight + 38) + "\" y=\"" + number(row + 1) + "\">" + xml_text(label) + " (" +
           std::to_string(count) + ")</text>\n";
    row += 20;
  }
  if (series.prediction_start && !text.factor_legend.empty()) {
    svg += "<line x1=\"" + number(kRight + 20) + "\" y1=\"" + number(row - 3) + "\" x2=\"" + number(kRight + 32) +
           "\" y2=\"" + number(row - 3) + "\" stroke=\"#ff7f0e\" stroke-width=\"2\" stroke-dasharray=\"4 2\"/>";
    svg += "<text x=\"" + number(kRight + 38) + "\" y=\"" + number(row + 1) + "\">" + xml_text(text.factor_legend) +
           "</text>\n";
    row += 20;
  }
  if (std::any_of(entries.begin(), entries.end(),
                  [](const HistoryEntry& e) { return e.kind == LabelKind::kTimeShift; })) {
    svg += "<text x=\"" + number(kRight + 20) + "\" y=\"" + number(row + 10) +
           "\" font-size=\"10\">Time shifts (Mode, Travel, ...)</text>\n";
    svg += "<text x=\"" + number(kRight + 20) + "\" y=\"" + number(row + 23) +
           "\" font-size=\"10\">move the clock: marked, not added.</text>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace tks

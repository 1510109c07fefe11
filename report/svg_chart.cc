#include "report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "report/clock_rate.h"
#include "report/clock_text.h"
#include "report/utf8_text.h"

namespace tks {
namespace {

// Two panels, one above the other, on one time axis: the correction in effect, and the clock's
// error just before each correction.
constexpr double kWidth = 1000, kHeight = 820;
constexpr double kLeft = 80, kRight = 760;             // both panels
constexpr double kTop = 60, kBottom = 380;             // the correction in effect
constexpr double kErrorTop = 440, kErrorBottom = 740;  // the error before each correction
constexpr const char* kPredictionColour = "#ff7f0e";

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

namespace {

// A value axis: its range widened to whole steps, with zero and a little room inside.
struct ValueAxis {
  double from = 0.0, to = 1.0, step = 1.0;
};

ValueAxis value_axis(double from, double to, double least_range) {
  from = std::min(from, 0.0);
  to = std::max(to, 0.0);
  if (to - from < least_range) to = from + least_range;
  ValueAxis a;
  a.step = nice_step(to - from, 6);
  a.from = std::floor(from / a.step) * a.step;
  a.to = std::ceil(to / a.step) * a.step;
  return a;
}

// A panel's frame, its zero line, its value marks and the caption above it.
std::string panel(const ValueAxis& a, double top, double bottom, const std::string& caption,
                  const std::string& axis_label, const char* name) {
  const Scale y(a.from, a.to, bottom, top);
  std::string svg = "<g class=\"panel " + std::string(name) + "\">\n";
  svg += "<text x=\"" + number(kLeft) + "\" y=\"" + number(top - 8) + "\" font-size=\"13\">" + xml_text(caption) +
         "</text>\n";
  svg += "<g stroke=\"#999999\" fill=\"none\"><rect x=\"" + number(kLeft) + "\" y=\"" + number(top) + "\" width=\"" +
         number(kRight - kLeft) + "\" height=\"" + number(bottom - top) + "\"/>";
  svg += "<line class=\"zero\" x1=\"" + number(kLeft) + "\" y1=\"" + number(y(0.0)) + "\" x2=\"" + number(kRight) +
         "\" y2=\"" + number(y(0.0)) + "\" stroke=\"#333333\"/></g>\n";
  svg += "<g class=\"y-axis\" text-anchor=\"end\">\n";
  const int marks = static_cast<int>(std::lround((a.to - a.from) / a.step));
  for (int k = 0; k <= marks; ++k) {
    const double v = a.from + k * a.step;
    char mark[32];
    std::snprintf(mark, sizeof mark, "%g", std::fabs(v) < a.step / 2 ? 0.0 : v);
    svg += "<text x=\"" + number(kLeft - 6) + "\" y=\"" + number(y(v) + 4) + "\">" + mark + "</text>\n";
  }
  svg += "</g>\n";
  const double middle = (top + bottom) / 2;
  svg += "<text x=\"22\" y=\"" + number(middle) + "\" transform=\"rotate(-90 22 " + number(middle) +
         ")\" text-anchor=\"middle\">" + xml_text(axis_label) + "</text>\n</g>\n";
  return svg;
}

std::string seconds_text(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f s", std::fabs(v));
  return std::string(text) + (v >= 0 ? " ahead" : " behind");
}

}  // namespace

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

  // The ranges: every point and the predictions, zero included. The errors found while a factor
  // was in effect set the error panel's scale: one found after the clock ran uncorrected (the
  // weeks of a first measurement, factor 1E+300) can be many times larger and would flatten
  // them all, so an error more than kOutlierRatio times the largest of those is drawn cut at
  // the panel's edge, with its value.
  constexpr double kOutlierRatio = 3.0;
  double corrected_extent = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!rate_of_factor(entries[i].factor).measured) continue;
    for (const std::optional<double>& e : {points[i].error_before, points[i].predicted_error}) {
      if (e) corrected_extent = std::max(corrected_extent, std::fabs(*e));
    }
  }
  const double error_limit = corrected_extent > 0.0 ? kOutlierRatio * corrected_extent : HUGE_VAL;
  double t_from = points.front().time, t_to = points.front().time;
  double c_from = 0.0, c_to = 0.0, e_from = 0.0, e_to = 0.0;
  for (const SeriesPoint& p : points) {
    t_from = std::min(t_from, p.time);
    t_to = std::max(t_to, p.time);
    c_from = std::min(c_from, p.cumulative);
    c_to = std::max(c_to, p.cumulative);
    if (p.predicted) {
      c_from = std::min(c_from, *p.predicted);
      c_to = std::max(c_to, *p.predicted);
    }
    for (const std::optional<double>& e : {p.error_before, p.predicted_error}) {
      if (!e || std::fabs(*e) > error_limit) continue;
      e_from = std::min(e_from, *e);
      e_to = std::max(e_to, *e);
    }
  }
  if (t_to - t_from < kSecondsPerDay) t_to = t_from + kSecondsPerDay;
  // A little room at both ends, so that the first and the last mark stand clear of the frame.
  const double room = (t_to - t_from) * 0.02;
  t_from -= room;
  t_to += room;
  const ValueAxis c_axis = value_axis(c_from, c_to, 1.0);
  const ValueAxis e_axis = value_axis(e_from, e_to, 0.1);
  const Scale x(t_from, t_to, kLeft, kRight);
  const Scale y(c_axis.from, c_axis.to, kBottom, kTop);
  const Scale ey(e_axis.from, e_axis.to, kErrorBottom, kErrorTop);

  svg += panel(c_axis, kTop, kBottom, "The correction in effect after each change", "correction in effect (s)",
               "corrections");
  svg += panel(e_axis, kErrorTop, kErrorBottom,
               "The clock's error just before each correction: what the correction took off (+: the clock was ahead)",
               "error before correction (s)", "errors");

  // The shared time axis: date marks across both panels, the dates under the lower one.
  svg += "<g class=\"x-axis\" text-anchor=\"middle\">\n";
  const double day_step = date_step_days((t_to - t_from) / kSecondsPerDay);
  for (double day = std::ceil(t_from / kSecondsPerDay / day_step) * day_step; day * kSecondsPerDay <= t_to;
       day += day_step) {
    const double t = day * kSecondsPerDay;
    for (const auto& [top, bottom] : {std::pair{kTop, kBottom}, std::pair{kErrorTop, kErrorBottom}}) {
      svg += "<line x1=\"" + number(x(t)) + "\" y1=\"" + number(top) + "\" x2=\"" + number(x(t)) + "\" y2=\"" +
             number(bottom) + "\" stroke=\"#e4e4e4\"/>";
    }
    svg += "<line x1=\"" + number(x(t)) + "\" y1=\"" + number(kErrorBottom) + "\" x2=\"" + number(x(t)) + "\" y2=\"" +
           number(kErrorBottom + 5) + "\" stroke=\"#999999\"/>\n";
    svg += "<text class=\"date\" x=\"" + number(x(t)) + "\" y=\"" + number(kErrorBottom + 20) + "\">" + date_text(t) +
           "</text>\n";
  }
  svg += "</g>\n";

  // The prediction under the steps.
  if (series.prediction_start) {
    const SeriesPoint& start = points[*series.prediction_start];
    svg += "<path class=\"predicted\" d=\"M " + number(x(start.time)) + " " + number(y(start.cumulative)) + " L " +
           number(x(t_to)) + " " + number(y(series.predicted_at(t_to))) + "\" stroke=\"" + kPredictionColour +
           "\" stroke-width=\"2\" stroke-dasharray=\"8 5\" fill=\"none\"/>\n";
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

  // The error the factor predicted: from zero at each correction, growing with the clock's running
  // to the next one, a tooth per interval; then what each correction found.
  std::string teeth;
  for (const SeriesPoint& p : points) {
    if (!p.predicted_error) continue;
    const double from = std::max(kLeft, std::min(kRight, x(p.previous_correction)));
    const double to = std::max(from, x(p.time));
    const double top = std::clamp(ey(*p.predicted_error), kErrorTop, kErrorBottom);
    teeth += "M " + number(from) + " " + number(ey(0.0)) + " L " + number(to) + " " + number(top) + " V " +
             number(ey(0.0)) + " Z ";
  }
  if (!teeth.empty()) {
    teeth.pop_back();
    svg += "<path class=\"predicted-error\" d=\"" + teeth + "\" stroke=\"" + kPredictionColour +
           "\" stroke-width=\"0.8\" fill=\"#ffd9b3\" fill-opacity=\"0.7\"/>\n";
  }
  svg += "<g class=\"errors\" stroke-width=\"1.5\">\n";
  for (size_t i = 0; i < points.size(); ++i) {
    const SeriesPoint& p = points[i];
    if (!p.error_before) continue;
    const HistoryEntry& e = entries[i];
    const std::string colour = colour_of(e.label);
    const double x_at = x(p.time);
    char value[48];
    std::snprintf(value, sizeof value, "%.6f", *p.error_before);
    svg += "<g class=\"error\" data-label=\"" + xml_text(e.label) + "\" data-error-s=\"" + value + "\"";
    std::string predicted;
    if (p.predicted_error) {
      std::snprintf(value, sizeof value, "%.6f", *p.predicted_error);
      svg += std::string(" data-predicted-s=\"") + value + "\"";
      predicted = ", predicted " + seconds_text(*p.predicted_error);
    }
    svg += "><title>" + date_time_text(e.clock_value) + " " + xml_text(e.label) + ": " + seconds_text(*p.error_before) +
           " before it" + predicted + "</title>";
    const double y_at = ey(*p.error_before);
    const double y_shown = std::clamp(y_at, kErrorTop, kErrorBottom);
    svg += "<line x1=\"" + number(x_at) + "\" y1=\"" + number(ey(0.0)) + "\" x2=\"" + number(x_at) + "\" y2=\"" +
           number(y_shown) + "\" stroke=\"" + colour + "\"/>";
    if (y_shown == y_at) {
      svg += "<circle cx=\"" + number(x_at) + "\" cy=\"" + number(y_at) + "\" r=\"2.5\" fill=\"" + colour +
             "\" stroke=\"none\"/></g>\n";
      continue;
    }
    // Beyond the scale: an arrowhead at the edge, and the value beside it.
    const double tip = y_at < kErrorTop ? -1.0 : 1.0;
    svg += "<path class=\"cut\" d=\"M " + number(x_at - 4) + " " + number(y_shown - 6 * tip) + " L " + number(x_at) +
           " " + number(y_shown) + " L " + number(x_at + 4) + " " + number(y_shown - 6 * tip) + " Z\" fill=\"" +
           colour + "\"/>";
    char shown[48];
    std::snprintf(shown, sizeof shown, "%+.1f s", *p.error_before);
    svg += "<text x=\"" + number(x_at + 6) + "\" y=\"" + number(y_shown + (tip < 0 ? 12 : -4)) +
           "\" font-size=\"11\">" + shown + "</text></g>\n";
  }
  svg += "</g>\n";

  // The legend: the labels drawn, with their counts, and the two predictions.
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
           "\" y2=\"" + number(row - 3) + "\" stroke=\"" + kPredictionColour +
           "\" stroke-width=\"2\" stroke-dasharray=\"4 2\"/>";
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
  if (!teeth.empty()) {
    const double at = kErrorTop + 10;
    svg += "<path d=\"M " + number(kRight + 20) + " " + number(at + 3) + " L " + number(kRight + 32) + " " +
           number(at - 9) + " V " + number(at + 3) + " Z\" stroke=\"" + kPredictionColour +
           "\" stroke-width=\"0.8\" fill=\"#ffd9b3\"/>";
    svg += "<text x=\"" + number(kRight + 38) + "\" y=\"" + number(at + 1) + "\">the error the factor</text>\n";
    svg += "<text x=\"" + number(kRight + 38) + "\" y=\"" + number(at + 15) + "\">in effect predicted</text>\n";
    svg += "<text x=\"" + number(kRight + 20) + "\" y=\"" + number(at + 36) +
           "\" font-size=\"10\">By hand (F2, F4, F5, F8): the error</text>\n";
    svg += "<text x=\"" + number(kRight + 20) + "\" y=\"" + number(at + 49) +
           "\" font-size=\"10\">measured; Auto: what the factor</text>\n";
    svg += "<text x=\"" + number(kRight + 20) + "\" y=\"" + number(at + 62) +
           "\" font-size=\"10\">predicted, and took off.</text>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace tks

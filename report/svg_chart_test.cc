#include "report/svg_chart.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

TEST(SvgChart, TextsFromFilesBecomeWellFormedXml) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<svg> & \"quoted\" 'x'", "&lt;svg&gt; &amp; &quot;quoted&quot; &apos;x&apos;"},
      {"\x1b[2J\x01\t\x7f", "?[2J???"},                          // control characters may not appear in XML at all
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // well-formed UTF-8 stays
      {"\xff\xfe", "??"},
      {"\xc0\xaf", "??"},            // an overlong "/"
      {"\xed\xa0\x80", "???"},       // a surrogate
      {"\xe2\x82", "??"},            // cut short
      {"\xf4\x90\x80\x80", "????"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

HistoryEntry line(const char* label, double day, double amount) {
  HistoryEntry e;
  e.label = label;
  e.kind = label_kind(label);
  e.clock_value = (day_number_of(1998, 11, 5) + day) * 86400.0;
  e.time = split_clock_value(e.clock_value);
  e.amount = amount;
  e.factor = -50000;
  return e;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SvgChart, OneStepPerLineAndThePrediction) {
  const std::vector<HistoryEntry> h{line("F5", 0, 1.0), line("Auto", 1, -1.7), line("Mode", 1.5, 3600),
                                    line("Auto", 2, -1.7), line("F4", 9, -0.4)};
  const CorrectionSeries s = correction_series(h, SystemType::kType2, -50000);
  const std::string svg = svg_chart(h, s, {"corrections in /tmp/<&>\xff", "factor -50,000 (+20.000 ppm)"});
  EXPECT_EQ(count(svg, "<g class=\"step\""), h.size());
  EXPECT_EQ(count(svg, "<g class=\"step\" data-label=\"Auto\""), 2u);
  EXPECT_EQ(count(svg, "class=\"predicted\""), 1u);
  EXPECT_NE(svg.find("corrections in /tmp/&lt;&amp;&gt;?"), std::string::npos);
  // Dates on the time axis, every second day of the nine.
  EXPECT_EQ(count(svg, "class=\"date\""), 5u);
  EXPECT_NE(svg.find("class=\"date\" x=\"165.7\" y=\"760.0\">1998-11-06<"), std::string::npos) << svg;
  EXPECT_NE(svg.find("move the clock: marked, not added."), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// The lower panel: a mark per correction (none for the time shift) at the height of the error
// before it, at the same place on the time axis as its step above, and a tooth of the predicted
// error for each interval.
TEST(SvgChart, TheErrorBeforeEachCorrectionOnTheSameTimeAxis) {
  const std::vector<HistoryEntry> h{line("F5", 0, 1.0), line("Auto", 1, -1.7), line("Mode", 1.5, 3600),
                                    line("Auto", 2, -1.7), line("F4", 9, -0.4)};
  const CorrectionSeries s = correction_series(h, SystemType::kType2, -50000);
  const std::string svg = svg_chart(h, s, {"errors", "factor -50,000 (+20.000 ppm)"});
  EXPECT_EQ(count(svg, "<g class=\"error\""), 4u);
  EXPECT_NE(svg.find("<g class=\"error\" data-label=\"F5\" data-error-s=\"-1.000000\">"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<g class=\"error\" data-label=\"F4\" data-error-s=\"0.400000\" data-predicted-s=\""),
            std::string::npos)
      << svg;
  // Both panels place each correction at the same x: the Auto of day 2, and the F4 of day 9 at
  // the right end, clear of the frame.
  const auto group = [&](const std::string& start) {
    const size_t at = svg.find(start);
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find("</g>", at) - at);
  };
  EXPECT_NE(group("<g class=\"step\" data-label=\"F4\"").find("<circle cx=\"746.9\""), std::string::npos) << svg;
  EXPECT_NE(group("<g class=\"error\" data-label=\"F4\"").find("<line x1=\"746.9\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("H 238.4 V"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<line x1=\"238.4\" y1=\""), std::string::npos) << svg;
  EXPECT_EQ(count(svg, " Z"), 3u + 1u);  // three teeth, and the legend's
}

// The month a first measurement ran uncorrected found the clock a minute off at F8; that error
// must not flatten the daily ones of the factor after it: it is cut at the edge, with its value.
TEST(SvgChart, AnErrorFoundWithoutAFactorDoesNotSetTheScale) {
  std::vector<HistoryEntry> h{line("F5", 0, 1.0), line("F8", 30, -60.0)};
  h[0].factor = h[1].factor = 1e300;
  for (int day = 31; day <= 40; ++day) h.push_back(line("Auto", day, -1.728));
  const CorrectionSeries s = correction_series(h, SystemType::kType2, -50000);
  const std::string svg = svg_chart(h, s, {"cut", "factor -50,000 (+20.000 ppm)"});
  EXPECT_EQ(count(svg, "class=\"cut\""), 1u);
  EXPECT_NE(svg.find(">+60.0 s</text></g>"), std::string::npos) << svg;
  // The scale is the daily errors': marks every 0.5 s up to 2.
  EXPECT_NE(svg.find(">2</text>\n</g>"), std::string::npos) << svg;
  // Without the factor's errors there is nothing to cut: the same F8 alone sets the scale.
  const std::vector<HistoryEntry> alone(h.begin(), h.begin() + 2);
  EXPECT_EQ(count(svg_chart(alone, correction_series(alone, SystemType::kType2, 1e300), {"", ""}), "class=\"cut\""),
            0u);
}

TEST(SvgChart, AnEmptyHistoryIsStillAPicture) {
  const std::string svg = svg_chart({}, correction_series({}, SystemType::kType2, -50000), {"nothing", ""});
  EXPECT_NE(svg.find("No history lines to draw."), std::string::npos);
  EXPECT_EQ(count(svg, "class=\"step\""), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace tks

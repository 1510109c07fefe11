#include "report/text_report.h"

#include <cmath>
#include <cstdio>

#include "common/time_mode.h"
#include "report/clock_text.h"

namespace tks {
namespace {

// The data file's records up to the time-service correction; a shorter file reads the rest as 0.
constexpr size_t kSharedRecordBytes = 27 * 8;

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string days(double seconds) { return format("%.2f days", seconds / 86400.0); }

std::string ahead_or_behind(double error) {
  return format("%.3f s ", std::fabs(error)) + (error >= 0 ? "ahead" : "behind");
}

std::string time_mode_name(double mode) {
  if (mode == time_mode::kStandard) return "Standard time";
  if (mode == time_mode::kDaylight) return "Daylight time";
  if (mode == time_mode::kUniversal) return "Universal time";
  if (mode == time_mode::kLocalMean) return "Local Mean time";
  return "an unknown time mode (code " + format("%g", mode) + ")";
}

size_t leading_blanks(const std::string& line) {
  const size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// Where to break a line that is too wide: the last blank within the width and past the indent,
// outside parentheses when there is one ("gains 23.000 ppm (1.987 s a day, 12.10 min a year)"
// reads badly cut inside), else any; npos when there is none.
size_t break_at(const std::string& line, size_t start) {
  size_t outside = std::string::npos, any = std::string::npos;
  int depth = 0;
  for (size_t i = 0; i <= kReportWidth && i < line.size(); ++i) {
    if (line[i] == '(') ++depth;
    if (line[i] == ')' && depth > 0) --depth;
    if (line[i] == ' ' && i > start) {
      any = i;
      if (depth == 0) outside = i;
    }
  }
  return outside != std::string::npos ? outside : any;
}

// The report's lines. Nothing is wider than kReportWidth: a longer text is broken at a blank
// within the width (a word longer than the width, such as a long path, is cut), and goes on at
// the given indent.
class Lines {
 public:
  void heading(const std::string& title) {
    if (!text_.empty()) text_ += "\n";
    line(title);
  }
  // A line laid out by the caller; if it is too wide, it goes on two columns further in.
  void line(const std::string& text = "") { flow(text, leading_blanks(text) + 2); }
  // Prose at an indent: flowed into as many lines as it needs, each at that indent.
  void paragraph(const std::string& text, size_t indent = 2) { flow(std::string(indent, ' ') + text, indent); }
  const std::string& text() const { return text_; }

 private:
  void flow(std::string rest, size_t indent) {
    bool first = true;
    while (rest.size() > kReportWidth) {
      const size_t start = first ? leading_blanks(rest) : indent;
      size_t cut = break_at(rest, start);
      size_t next = cut + 1;
      if (cut == std::string::npos) cut = next = kReportWidth;
      std::string head = rest.substr(0, cut);
      while (!head.empty() && head.back() == ' ') head.pop_back();
      text_ += head + "\n";
      const size_t tail = rest.find_first_not_of(' ', next);
      rest = tail == std::string::npos ? std::string() : std::string(indent, ' ') + rest.substr(tail);
      first = false;
      if (rest.empty()) return;
    }
    text_ += rest + "\n";
  }

  std::string text_;
};

void system_section(Lines& out, const ReportInputs& in) {
  const PersistentState& s = in.state;
  out.heading("System");
  if (s.system_type == SystemType::kType1) {
    out.paragraph(
        "Type 1: the add-on battery clock is the master; it is never changed, and every automatic adjustment "
        "sets the DOS clock from it and applies the whole correction.");
  } else if (s.system_type == SystemType::kType2) {
    out.paragraph("Type 2: the RTC is the master; TICKSMITH corrects it in whole seconds and keeps the DOS clock " +
                  format("%.2f s", s.dos_ahead_of_rtc) + " ahead of it.");
  } else {
    out.paragraph("The data file says system type " + format("%g", system_type_number(s)) +
                  ", which is neither 1 nor 2: it is damaged or cut short.");
  }
  out.paragraph("Time mode: " + time_mode_name(s.clock_mode) + ", automatic Standard/Daylight change " +
                (s.force_dst_change ? "on." : "off."));
  if (in.data_file_bytes < kSharedRecordBytes) {
    out.paragraph("The data file holds only " + std::to_string(in.data_file_bytes) +
                  " bytes; the records past its end read as zero.");
  }
}

std::string source_note(const MeasurementDate& d, const char* key) {
  if (d.from == DateSource::kHistory) return std::string(" (") + key + ")";
  return std::string(" (") + key + ", reckoned from the data file: no history line)";
}

void rate_section(Lines& out, const ReportInputs& in, const ReportFigures& f) {
  const PersistentState& s = in.state;
  out.heading("Rate");
  const MeasurementFigures& m = f.measurement;
  if (!f.rate.measured) {
    if (std::fabs(s.adjustment_factor) >= 1e299) {
      out.paragraph("No measurement yet (adjustment factor 1E+300): ticksmith A corrects practically nothing.");
    } else {
      out.paragraph("The measurement counted no correction (adjustment factor " + format("%.6G", s.adjustment_factor) +
                    "): the clock's rate is unknown.");
    }
    if (!m.started) {
      out.paragraph(
          "Start a measurement with F5 on the Clock menu when the clock is right (a time-service call), and "
          "compute the factor with F8 some weeks later.");
      return;
    }
  } else {
    out.paragraph("Adjustment factor " + grouped_number(s.adjustment_factor, 0) + ": the clock " +
                  describe_rate(f.rate.gain_ppm) + ".");
  }
  if (!m.started) {
    out.paragraph("The factor was entered by hand; no measurement was started (F5).");
    return;
  }
  out.paragraph("Measurement started " + date_time_text(m.started->at) + source_note(*m.started, "F5") + ".");
  if (!m.computed) {
    out.paragraph("No factor computed from it yet (F8): the factor is the one kept or entered at F5.");
    return;
  }
  std::string counted;
  if (m.counted_correction) counted = ", with " + signed_seconds(*m.counted_correction) + " of counted correction";
  out.paragraph("Factor computed " + date_time_text(m.computed->at) + source_note(*m.computed, "F8") + ", over " +
                days(m.span_seconds) + counted + ".");
}

void adjustment_section(Lines& out, const ReportInputs& in, const ReportFigures& f) {
  const PersistentState& s = in.state;
  out.heading("Last adjustment");
  if (s.system_type == SystemType::kType2) {
    if (s.adjustment_anchor < kEarliestClockValue) {
      out.paragraph("None recorded yet.");
      return;
    }
    out.paragraph(signed_seconds(s.last_adjustment) + "; the next correction covers the time since " +
                  date_time_text(s.adjustment_anchor) + ".");
  } else if (s.system_type == SystemType::kType1) {
    out.paragraph(signed_seconds(s.last_adjustment) + " in effect over the battery clock (" +
                  signed_seconds(s.adjustment_anchor) + " of it already when the measurement began).");
  } else {
    return;
  }
  const ErrorNow& e = f.error_now;
  if (!e.applies) return;
  if (!e.now) {
    out.paragraph("The error now is not known: " + printable_excerpt(in.clock_problem, 200));
    return;
  }
  if (s.system_type == SystemType::kType2) {
    if (e.set_back) {
      out.paragraph("The clock now reads " + date_time_text(*e.now) + ", before that: it was set back since.");
      return;
    }
    out.paragraph("Now " + date_time_text(*e.now) + " on " + in.clock_name + ", " + days(e.elapsed_seconds) +
                  " later: if nothing corrected the clock since, it is " + ahead_or_behind(-e.due) +
                  "; ticksmith A would correct " + signed_seconds(e.due) + ".");
  } else {
    out.paragraph("Now " + date_time_text(*e.now) + " on " + in.clock_name +
                  ": if the DOS clock still carries that correction, it is " + ahead_or_behind(-e.due) +
                  "; ticksmith A would correct " + signed_seconds(e.due) + " more.");
  }
}

void time_service_section(Lines& out, const ReportInputs& in, const ReportFigures& f) {
  const LastCall& call = f.call;
  const std::vector<HistoryEntry>& h = in.history.entries;
  out.heading("Time service");
  const std::string measured = "The last call measured a correction of " + signed_seconds(call.correction);
  const std::string offered = "ticksmith shows it as the display offset at every start until the next call replaces it";
  switch (call.outcome) {
    case CallOutcome::kFailed: out.paragraph("The last call failed: no correction stored (5000000000)."); break;
    case CallOutcome::kNoCorrection:
      out.paragraph("No correction stored (0): no call made yet, or one that found the clock right.");
      break;
    case CallOutcome::kApplied: {
      const HistoryEntry& by = h[*call.applied_by];
      out.paragraph(measured + ". It was applied with " + by.label + " at " + date_time_text(by.clock_value) +
                    " and is in the clock already.");
      out.paragraph("Do not apply it again: " + offered + ", and applied once more it would put the clock " +
                    format("%.3f s", std::fabs(call.correction)) + " wrong.");
      break;
    }
    case CallOutcome::kNotApplied:
      if (call.last_change) {
        const HistoryEntry& last = h[*call.last_change];
        out.paragraph(measured + "; no history line applied it. If the call came after the last clock change (" +
                      date_time_text(last.clock_value) + ", " + last.label + "), " + offered +
                      ", to apply with F2, F4, F5 or F8. If the clock was changed after the call, the correction "
                      "is out of date: call again first.");
      } else {
        out.paragraph(measured + "; no clock change has been recorded since: " + offered +
                      ", to apply with F2, F4, F5 or F8.");
      }
      break;
    case CallOutcome::kNotKnown:
      out.paragraph(measured +
                    ". History recording is off, so this report cannot tell whether it was applied: " + offered +
                    ", and once applied (F2, F4, F5 or F8) it is in the clock and must not be applied again.");
      break;
  }
}

void history_section(Lines& out, const ReportInputs& in, const ReportFigures& f) {
  const HistoryLog& h = in.history;
  out.heading("History");
  std::string files;
  bool any_file = false;
  for (const HistoryFileSummary& file : h.files) {
    if (!files.empty()) files += "; ";
    if (!file.present) {
      files += file.name + ": none";
    } else if (!file.problem.empty()) {
      files += file.name + ": not read (" + printable_excerpt(file.problem, 200) + ")";
      any_file = true;
    } else {
      files += file.name + ": " + std::to_string(file.lines) + (file.lines == 1 ? " line" : " lines");
      any_file = true;
    }
  }
  out.paragraph(files + ".");
  if (h.entries.empty()) {
    if (!in.state.history_enabled) {
      out.paragraph("No history lines: history recording is off (Setup h in ticksmith switches it on).");
    } else {
      out.paragraph(any_file ? "No history lines to read."
                             : "History recording is on, but no clock change has been recorded yet.");
    }
  } else {
    out.paragraph("From " + date_time_text(h.entries.front().clock_value) + " to " +
                  date_time_text(h.entries.back().clock_value) + ".");
    if (!in.state.history_enabled) out.paragraph("History recording is off now; nothing new is added.");
    out.line("  Label        Lines     Sum (s)");
    for (const LabelCount& c : f.labels) {
      char row[96];
      std::snprintf(row, sizeof row, "  %-10s %6d %12.3f", c.label.c_str(), c.lines, c.sum);
      out.line(row);
    }
  }
  if (h.unreadable_count > 0) {
    out.paragraph(std::to_string(h.unreadable_count) +
                  (h.unreadable_count == 1 ? " line could not be read and is" : " lines could not be read and are") +
                  " left out of this report:");
    for (const UnreadableLine& u : h.unreadable) {
      const std::string where = "    " + u.file + " line " + std::to_string(u.line_number) + ": " + u.reason + ":";
      const std::string quoted = "\"" + u.text + "\"";
      if (where.size() + 1 + quoted.size() <= kReportWidth) {
        out.line(where + " " + quoted);
      } else {
        out.line(where);
        out.line("      " + quoted);
      }
    }
    const int unlisted = h.unreadable_count - static_cast<int>(h.unreadable.size());
    if (unlisted > 0) {
      out.paragraph(
          "and " + std::to_string(unlisted) + (unlisted == 1 ? " more line" : " more lines") + " not listed here.", 4);
    }
  }
}

void factor_check_section(Lines& out, const ReportInputs& in, const ReportFigures& f) {
  const FactorCheck& check = f.check;
  out.heading("Factor check");
  if (!f.rate.measured) {
    out.paragraph("There is no factor to check yet.");
    return;
  }
  if (check.estimates.empty()) {
    out.paragraph(
        "No correction by hand after an automatic adjustment with this factor yet: nothing to check it "
        "against. A time-service call applied with F4 some days after ticksmith A ran gives one.");
    if (check.earlier_factor_estimates > 0) {
      out.paragraph("(" + std::to_string(check.earlier_factor_estimates) + " checked an earlier factor.)");
    }
    return;
  }
  out.paragraph(
      "Corrections by hand after automatic adjustments: the error the factor left, and how much more the clock "
      "gained than the factor corrected:");
  for (const FactorEstimate& e : check.estimates) {
    const HistoryEntry& h = in.history.entries[e.entry];
    char row[160];
    std::snprintf(row, sizeof row, "    %s  %-3s %9s over %s: %+.3f ppm", date_time_text(h.clock_value).c_str(),
                  h.label.c_str(), signed_seconds(h.amount).c_str(), days(e.interval_seconds).c_str(), e.off_ppm);
    out.line(row);
  }
  std::string spread;
  if (check.estimates.size() >= 2) {
    spread = format(" (spread %.3f ppm", check.spread_ppm) + format(", %+.3f", check.lowest_ppm) +
             format(" to %+.3f)", check.highest_ppm);
  }
  out.paragraph("The factor is off by " + format("%+.3f ppm", check.mean_ppm) + spread + ": the clock " +
                describe_rate(f.checked_gain_ppm) + ", which a factor of about " + grouped_number(f.checked_factor, 0) +
                " would correct.");
  if (check.factor_is_off()) {
    out.paragraph(
        "A new measurement would help: press F5 with the next time-service correction, and F8 with another some "
        "weeks later.");
  } else {
    out.paragraph("The factor holds: it is within " + format("%.0f", kFactorTolerancePpm) +
                  " ppm of what the corrections by hand found.");
  }
  if (check.estimates_disagree()) {
    out.paragraph(
        "The estimates disagree by more than they find: the clock's rate changes (warmth, time switched off); a "
        "longer measurement (F5, then F8 after more weeks) averages it out.");
  }
}

}  // namespace

std::string text_report(const ReportInputs& in, const ReportFigures& figures) {
  Lines out;
  // A long path goes on a line of its own, cut at the width.
  const std::string title = "TICKSMITH report for " + printable_excerpt(in.directory, 200);
  if (title.size() <= kReportWidth) {
    out.line(title);
  } else {
    out.line("TICKSMITH report for");
    out.paragraph(printable_excerpt(in.directory, 200));
  }
  system_section(out, in);
  rate_section(out, in, figures);
  adjustment_section(out, in, figures);
  time_service_section(out, in, figures);
  history_section(out, in, figures);
  factor_check_section(out, in, figures);
  return out.text();
}

}  // namespace tks

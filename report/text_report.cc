#include "report/text_report.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "common/time_mode.h"
#include "report/clock_rate.h"
#include "report/clock_text.h"

namespace tks {
namespace {

// A measurement_start below the clock value of 1979-12-31 00:00:00 means no measurement started.
constexpr double kEarliestClockValue = 211182249600.0;
// What tksmodem stores when its call failed: "no correction".
constexpr double kNoTimeServiceCorrection = 5000000000.0;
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

class Lines {
 public:
  void add(const std::string& line = "") { text_ += line + "\n"; }
  void heading(const std::string& title) {
    if (!text_.empty()) add();
    add(title);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

void system_section(Lines& out, const ReportInputs& in) {
  const PersistentState& s = in.state;
  out.heading("System");
  if (s.system_type == SystemType::kType1) {
    out.add("  Type 1: the add-on battery clock is the master; it is never changed, and every");
    out.add("  automatic adjustment sets the DOS clock from it and applies the whole correction.");
  } else if (s.system_type == SystemType::kType2) {
    out.add("  Type 2: the RTC is the master; TICKSMITH corrects it in whole seconds and keeps the");
    out.add("  DOS clock " + format("%.2f s", s.dos_ahead_of_rtc) + " ahead of it.");
  } else {
    out.add("  The data file says system type " + format("%g", system_type_number(s)) +
            ", which is neither 1 nor 2: it is damaged or cut short.");
  }
  out.add("  Time mode: " + time_mode_name(s.clock_mode) + ", automatic Standard/Daylight change " +
          (s.force_dst_change ? "on." : "off."));
  if (in.data_file_bytes < kSharedRecordBytes) {
    out.add("  The data file holds only " + std::to_string(in.data_file_bytes) +
            " bytes; the records past its end read as zero.");
  }
}

void rate_section(Lines& out, const ReportInputs& in) {
  const PersistentState& s = in.state;
  out.heading("Rate");
  const ClockRate rate = rate_of_factor(s.adjustment_factor);
  const bool started = s.measurement_start >= kEarliestClockValue;
  if (!rate.measured) {
    if (std::fabs(s.adjustment_factor) >= 1e299) {
      out.add("  No measurement yet (adjustment factor 1E+300): ticksmith A corrects practically nothing.");
    } else {
      out.add("  The measurement counted no correction (adjustment factor " + format("%.6G", s.adjustment_factor) +
              "): the clock's rate is unknown.");
    }
    if (!started) {
      out.add("  Start a measurement with F5 on the Clock menu when the clock is right (a time-service");
      out.add("  call), and compute the factor with F8 some weeks later.");
      return;
    }
  } else {
    out.add("  Adjustment factor " + grouped_number(s.adjustment_factor, 0) + ": the clock " +
            describe_rate(rate.gain_ppm) + ".");
  }
  if (!started) {
    out.add("  The factor was entered by hand; no measurement was started (F5).");
    return;
  }
  // Type 1 keeps the measurement in battery-clock readings; shown as the DOS clock read them.
  const double shown = s.system_type == SystemType::kType1 ? s.accumulated_adjustment : 0.0;
  out.add("  Measurement started " + date_time_text(s.measurement_start + shown) + " (F5).");
  if (s.measurement_end < s.measurement_start) {
    out.add("  No factor computed from it yet (F8): the factor is the one kept or entered at F5.");
    return;
  }
  const double span = s.measurement_end - s.measurement_start;
  std::string counted;
  if (rate.measured) counted = ", with " + signed_seconds(span / s.adjustment_factor) + " of counted correction";
  out.add("  Factor computed " + date_time_text(s.measurement_end + shown) + " (F8), over " + days(span) + counted +
          ".");
}

void adjustment_section(Lines& out, const ReportInputs& in) {
  const PersistentState& s = in.state;
  out.heading("Last adjustment");
  const ClockRate rate = rate_of_factor(s.adjustment_factor);
  if (s.system_type == SystemType::kType2) {
    if (s.adjustment_anchor < kEarliestClockValue) {
      out.add("  None recorded yet.");
      return;
    }
    out.add("  " + signed_seconds(s.last_adjustment) + "; the next correction covers the time since " +
            date_time_text(s.adjustment_anchor) + ".");
  } else if (s.system_type == SystemType::kType1) {
    out.add("  " + signed_seconds(s.last_adjustment) + " in effect over the battery clock (" +
            signed_seconds(s.adjustment_anchor) + " of it already when the measurement began).");
  } else {
    return;
  }
  if (!rate.measured) return;
  if (!in.now) {
    out.add("  The error now is not known: " + printable_excerpt(in.clock_problem, 200));
    return;
  }
  if (s.system_type == SystemType::kType2) {
    const double elapsed = *in.now - s.adjustment_anchor;
    if (elapsed < 0) {
      out.add("  The clock now reads " + date_time_text(*in.now) + ", before that: it was set back since.");
      return;
    }
    const double due = elapsed / s.adjustment_factor;
    out.add("  Now " + date_time_text(*in.now) + " on " + in.clock_name + ", " + days(elapsed) + " later: if nothing");
    out.add("  corrected the clock since, it is " + ahead_or_behind(-due) + "; ticksmith A would correct " +
            signed_seconds(due) + ".");
  } else if (s.measurement_start >= kEarliestClockValue) {
    // The DOS clock reads the battery clock plus the correction in effect.
    const double battery = *in.now - s.accumulated_adjustment;
    const double due =
        (battery - s.measurement_start) / s.adjustment_factor + s.adjustment_anchor - s.accumulated_adjustment;
    out.add("  Now " + date_time_text(*in.now) + " on " + in.clock_name + ": if the DOS clock still carries that");
    out.add("  correction, it is " + ahead_or_behind(-due) + "; ticksmith A would correct " + signed_seconds(due) +
            " more.");
  }
}

void time_service_section(Lines& out, const ReportInputs& in) {
  const double c = in.state.time_service_correction;
  out.heading("Time service");
  if (c == kNoTimeServiceCorrection) {
    out.add("  The last call failed: no correction stored (5000000000).");
  } else if (c == 0.0) {
    out.add("  No correction stored (0): no call made yet, or one that found the clock right.");
  } else {
    out.add("  The last call measured a correction of " + signed_seconds(c) + "; ticksmith shows it as the");
    out.add("  display offset, to apply with F2, F4, F5 or F8.");
  }
}

void history_section(Lines& out, const ReportInputs& in) {
  const HistoryLog& h = in.history;
  out.heading("History");
  std::string files;
  bool any_file = false;
  for (const HistoryFileSummary& f : h.files) {
    if (!files.empty()) files += "; ";
    if (!f.present) {
      files += f.name + ": none";
    } else if (!f.problem.empty()) {
      files += f.name + ": not read (" + printable_excerpt(f.problem, 200) + ")";
      any_file = true;
    } else {
      files += f.name + ": " + std::to_string(f.lines) + (f.lines == 1 ? " line" : " lines");
      any_file = true;
    }
  }
  out.add("  " + files + ".");
  if (h.entries.empty()) {
    if (!in.state.history_enabled) {
      out.add("  No history lines: history recording is off (Setup h in ticksmith switches it on).");
    } else {
      out.add(any_file ? "  No history lines to read."
                       : "  History recording is on, but no clock change has been recorded yet.");
    }
  } else {
    out.add("  From " + date_time_text(h.entries.front().clock_value) + " to " +
            date_time_text(h.entries.back().clock_value) + ".");
    if (!in.state.history_enabled) out.add("  History recording is off now; nothing new is added.");
    std::map<std::string, std::pair<int, double>> by_label;
    for (const HistoryEntry& e : h.entries) {
      auto& [count, sum] = by_label[e.label];
      ++count;
      sum += e.amount;
    }
    out.add("  Label        Lines     Sum (s)");
    for (const char* label : {"Auto", "F2", "F4", "F5", "F8", "Mode", "Auto Mode", "Travel", "Longitude"}) {
      const auto it = by_label.find(label);
      if (it == by_label.end() && label_kind(label) == LabelKind::kTimeShift && std::string(label) != "Mode" &&
          std::string(label) != "Travel") {
        continue;  // the rarer shifts only when there are some
      }
      const int count = it == by_label.end() ? 0 : it->second.first;
      const double sum = it == by_label.end() ? 0.0 : it->second.second;
      char row[80];
      std::snprintf(row, sizeof row, "  %-10s %6d %12.3f", label, count, sum);
      out.add(row);
    }
  }
  if (h.unreadable_count > 0) {
    out.add("  " + std::to_string(h.unreadable_count) +
            (h.unreadable_count == 1 ? " line could not be read and is" : " lines could not be read and are") +
            " left out of this report:");
    for (const UnreadableLine& u : h.unreadable) {
      out.add("    " + u.file + " line " + std::to_string(u.line_number) + ": " + u.reason + ": \"" + u.text + "\"");
    }
    const int unlisted = h.unreadable_count - static_cast<int>(h.unreadable.size());
    if (unlisted > 0) {
      out.add("    and " + std::to_string(unlisted) + (unlisted == 1 ? " more line" : " more lines") +
              " not listed here.");
    }
  }
}

void factor_check_section(Lines& out, const ReportInputs& in, const FactorCheck& check) {
  const PersistentState& s = in.state;
  out.heading("Factor check");
  const ClockRate rate = rate_of_factor(s.adjustment_factor);
  if (!rate.measured) {
    out.add("  There is no factor to check yet.");
    return;
  }
  if (check.estimates.empty()) {
    out.add("  No correction by hand after an automatic adjustment with this factor yet: nothing to");
    out.add("  check it against. A time-service call applied with F4 some days after ticksmith A ran");
    out.add("  gives one.");
    if (check.earlier_factor_estimates > 0) {
      out.add("  (" + std::to_string(check.earlier_factor_estimates) + " checked an earlier factor.)");
    }
    return;
  }
  out.add("  Corrections by hand after automatic adjustments: the error the factor left, and how much");
  out.add("  more the clock gained than the factor corrected:");
  for (const FactorEstimate& e : check.estimates) {
    const HistoryEntry& h = in.history.entries[e.entry];
    char row[160];
    std::snprintf(row, sizeof row, "    %s  %-3s %9s over %s: %+.3f ppm", date_time_text(h.clock_value).c_str(),
                  h.label.c_str(), signed_seconds(h.amount).c_str(), days(e.interval_seconds).c_str(), e.off_ppm);
    out.add(row);
  }
  std::string spread;
  if (check.estimates.size() >= 2) {
    spread = format(" (spread %.3f ppm", check.spread_ppm) + format(", %+.3f", check.lowest_ppm) +
             format(" to %+.3f)", check.highest_ppm);
  }
  const double gain = rate.gain_ppm + check.mean_ppm;
  out.add("  The factor is off by " + format("%+.3f ppm", check.mean_ppm) + spread + ":");
  out.add("  the clock " + describe_rate(gain) + ", which a factor");
  out.add("  of about " + grouped_number(factor_of_rate(gain), 0) + " would correct.");
  if (check.factor_is_off()) {
    out.add("  A new measurement would help: press F5 with the next time-service correction, and F8");
    out.add("  with another some weeks later.");
  } else {
    out.add("  The factor holds: it is within " + format("%.0f", kFactorTolerancePpm) +
            " ppm of what the corrections by hand found.");
  }
  if (check.estimates_disagree()) {
    out.add("  The estimates disagree by more than they find: the clock's rate changes (warmth, time");
    out.add("  switched off); a longer measurement (F5, then F8 after more weeks) averages it out.");
  }
}

}  // namespace

std::string text_report(const ReportInputs& in, const FactorCheck& check) {
  Lines out;
  out.add("TICKSMITH report for " + printable_excerpt(in.directory, 200));
  system_section(out, in);
  rate_section(out, in);
  adjustment_section(out, in);
  time_service_section(out, in);
  history_section(out, in);
  factor_check_section(out, in, check);
  return out.text();
}

}  // namespace tks

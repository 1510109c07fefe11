/*
 * Turns the report's inputs and computed figures into one indented JSON text. json_report builds
 * the outermost object member by member; helpers for the larger sections return finished JSON
 * text, which goes in unchanged. The Object builder takes care of commas, line breaks and
 * indentation, so a section has to be made for the depth it will stand at. Small converters write
 * null for what has no value and escape strings. History entries are reached by index, so the
 * figures must come from the same inputs.
 */
#include "report/json_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/time_mode.h"
#include "report/clock_text.h"
#include "report/utf8_text.h"

namespace tks {
namespace {

// The shortest text that reads back as the same double; null for what JSON has no number for.
std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  // The shortest text of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 are enough. to_chars writes no closing zero, hence the end taken from result.ptr.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

std::string json_number(const std::optional<double>& v) { return v ? json_number(*v) : "null"; }

// A clock reading as a date and time, or null when it is no day the calendar holds.
std::string json_date(ClockValue v) {
  // A text that begins with "(" stands in place of a date. Otherwise the ten characters of
  // YYYY-MM-DD come first, and the one after them, at index 10, becomes the T.
  std::string text = date_time_text(v);
  if (text.empty() || text[0] == '(') return "null";
  text[10] = 'T';
  return "\"" + text + "\"";
}

std::string json_date(const std::optional<ClockValue>& v) { return v ? json_date(*v) : "null"; }

std::string json_bool(bool b) { return b ? "true" : "false"; }

// One JSON object, written member by member, laid out one member a line.
class Object {
 public:
  // depth is the level of the closing brace, two blanks a level; members stand one level further
  // in. At depth 1 the members get 4 blanks and the brace 2. Nested text is not indented again, so
  // it must be built one level deeper than the object that takes it.
  explicit Object(int depth) : depth_(depth) {}
  // value must already be JSON text, while the name is quoted here. The comma goes before each
  // member but the first, so none is left over at the end. A name given twice is written twice.
  Object& raw(const char* name, const std::string& value) {
    text_ += (text_.empty() ? "" : ",") + std::string("\n") + indent(depth_ + 1) + json_string(name) + ": " + value;
    return *this;
  }
  Object& number(const char* name, double v) { return raw(name, json_number(v)); }
  Object& number(const char* name, const std::optional<double>& v) { return raw(name, json_number(v)); }
  Object& text(const char* name, std::string_view v) { return raw(name, json_string(v)); }
  Object& boolean(const char* name, bool v) { return raw(name, json_bool(v)); }
  std::string str() const { return text_.empty() ? "{}" : "{" + text_ + "\n" + indent(depth_) + "}"; }

 private:
  static std::string indent(int depth) { return std::string(2 * static_cast<size_t>(depth), ' '); }
  int depth_;
  std::string text_;
};

// items are finished JSON texts built for depth + 1. With depth 2 they start after 6 blanks and
// the closing bracket after 4.
std::string json_array(const std::vector<std::string>& items, int depth) {
  if (items.empty()) return "[]";
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i > 0 ? "," : "") + std::string("\n") + std::string(2 * static_cast<size_t>(depth + 1), ' ') + items[i];
  }
  return text + "\n" + std::string(2 * static_cast<size_t>(depth), ' ') + "]";
}

// The mode is a double compared exactly, so a value that equals none of the four, NaN included,
// ends as "unknown".
const char* time_mode_key(double mode) {
  if (mode == time_mode::kStandard) return "standard";
  if (mode == time_mode::kDaylight) return "daylight";
  if (mode == time_mode::kUniversal) return "universal";
  if (mode == time_mode::kLocalMean) return "local_mean";
  return "unknown";
}

const char* source_key(DateSource from) { return from == DateSource::kHistory ? "history" : "data_file"; }

const char* outcome_key(CallOutcome outcome) {
  switch (outcome) {
    case CallOutcome::kNoCorrection: return "none";
    case CallOutcome::kFailed: return "failed";
    case CallOutcome::kApplied: return "applied";
    case CallOutcome::kNotApplied: return "not_applied";
    case CallOutcome::kNotKnown: return "not_known";
  }
  return "none";
}

std::string rate_object(const ReportFigures& f) {
  if (!f.rate.measured) return "null";
  return Object(1)
      .number("ppm", f.rate.gain_ppm)
      .number("seconds_per_day", f.rate.seconds_per_day())
      .number("minutes_per_year", f.rate.minutes_per_year())
      .str();
}

std::string measurement_object(const ReportFigures& f) {
  const MeasurementFigures& m = f.measurement;
  if (!m.started) return "null";
  Object o(1);
  o.raw("started", json_date(m.started->at)).text("started_from", source_key(m.started->from));
  if (m.computed) {
    o.raw("computed", json_date(m.computed->at)).text("computed_from", source_key(m.computed->from));
    o.number("days", m.span_seconds / kSecondsPerDay).number("counted_correction_s", m.counted_correction);
  } else {
    // The keys stay, as null, so the object of a started measurement has the same members either
    // way.
    o.raw("computed", "null").raw("computed_from", "null").raw("days", "null").raw("counted_correction_s", "null");
  }
  return o.str();
}

// adjustment_anchor means two things: a clock reading on type 2, given as "since", and seconds on
// type 1, given as "in_effect_at_start_s". Both forms carry the same three keys, with null for the
// one that does not fit.
std::string last_adjustment_object(const PersistentState& s) {
  if (s.system_type == SystemType::kType2) {
    if (s.adjustment_anchor < kEarliestClockValue) return "null";
    return Object(1)
        .number("amount_s", s.last_adjustment)
        .raw("since", json_date(s.adjustment_anchor))
        .raw("in_effect_at_start_s", "null")
        .str();
  }
  if (s.system_type == SystemType::kType1) {
    return Object(1)
        .number("amount_s", s.last_adjustment)
        .raw("since", "null")
        .number("in_effect_at_start_s", s.adjustment_anchor)
        .str();
  }
  return "null";
}

std::string error_now_object(const ReportInputs& in, const ReportFigures& f) {
  const ErrorNow& e = f.error_now;
  if (!e.applies) return "null";
  const bool type_2 = in.state.system_type == SystemType::kType2;
  // Needs a reading and a clock that was not set back. Without it the error and the correction are
  // null, while the days depend only on the type and the reading.
  const bool known = e.now && !e.set_back;
  Object o(1);
  o.text("clock", in.clock_name).raw("now", json_date(e.now));
  o.number("days_since_correction",
           type_2 && e.now ? std::optional<double>(e.elapsed_seconds / kSecondsPerDay) : std::nullopt);
  // The error is the correction with its sign turned: a due of 2.5 s gives an error of -2.5.
  o.number("error_s", known ? std::optional<double>(-e.due) : std::nullopt);
  o.number("correction_due_s", known ? std::optional<double>(e.due) : std::nullopt);
  o.boolean("set_back", e.set_back);
  o.raw("problem", e.now ? "null" : json_string(in.clock_problem));
  return o.str();
}

std::string change_object(const HistoryEntry& e) {
  return Object(2).text("label", e.label).raw("at", json_date(e.clock_value)).number("amount_s", e.amount).str();
}

std::string last_call_object(const ReportInputs& in, const ReportFigures& f) {
  const LastCall& c = f.call;
  const std::vector<HistoryEntry>& h = in.history.entries;
  const bool measured = c.outcome != CallOutcome::kNoCorrection && c.outcome != CallOutcome::kFailed;
  // applied_by and last_change are tested for being set, not for their value, so index 0 still
  // names the first entry.
  return Object(1)
      .text("outcome", outcome_key(c.outcome))
      .number("correction_s", measured ? std::optional<double>(c.correction) : std::nullopt)
      .raw("applied_by", c.applied_by ? change_object(h[*c.applied_by]) : "null")
      .raw("last_clock_change", c.last_change ? change_object(h[*c.last_change]) : "null")
      .str();
}

std::string history_object(const ReportInputs& in, const ReportFigures& f) {
  const HistoryLog& h = in.history;
  std::vector<std::string> files;
  for (const HistoryFileSummary& file : h.files) {
    files.push_back(Object(3)
                        .text("name", file.name)
                        .boolean("present", file.present)
                        .number("lines", file.lines)
                        .raw("problem", file.problem.empty() ? "null" : json_string(file.problem))
                        .str());
  }
  Object labels(2);
  for (const LabelCount& c : f.labels) {
    labels.raw(c.label.c_str(), Object(3).number("lines", c.lines).number("sum_s", c.sum).str());
  }
  // front and back must not be called on an empty list. They give the first and last entry in file
  // order, not the earliest and latest time, so after a clock was moved back "to" can lie before
  // "from".
  const bool any = !h.entries.empty();
  return Object(1)
      .boolean("recording", in.state.history_enabled)
      .raw("files", json_array(files, 2))
      .number("lines", static_cast<double>(h.entries.size()))
      .raw("from", any ? json_date(h.entries.front().clock_value) : "null")
      .raw("to", any ? json_date(h.entries.back().clock_value) : "null")
      .raw("labels", labels.str())
      .number("unreadable", h.unreadable_count)
      .str();
}

std::string factor_check_object(const ReportInputs& in, const ReportFigures& f) {
  const FactorCheck& check = f.check;
  const char* verdict = "no_factor";
  // A measured factor without estimates is "nothing_to_check"; only with one or more does
  // factor_is_off decide.
  if (f.rate.measured) verdict = check.estimates.empty() ? "nothing_to_check" : check.factor_is_off() ? "off" : "holds";
  std::vector<std::string> estimates;
  for (const FactorEstimate& e : check.estimates) {
    const HistoryEntry& h = in.history.entries[e.entry];
    estimates.push_back(Object(3)
                            .raw("at", json_date(h.clock_value))
                            .text("label", h.label)
                            .number("amount_s", h.amount)
                            .number("days", e.interval_seconds / kSecondsPerDay)
                            .number("off_ppm", e.off_ppm)
                            .str());
  }
  const bool any = !check.estimates.empty();
  // Without estimates these figures become null, so that no number is taken for a result.
  const auto when_any = [&](double v) { return any ? std::optional<double>(v) : std::nullopt; };
  const bool spread = check.estimates.size() >= 2;
  return Object(1)
      .text("verdict", verdict)
      .raw("estimates", json_array(estimates, 2))
      .number("off_ppm", when_any(check.mean_ppm))
      .number("spread_ppm", spread ? std::optional<double>(check.spread_ppm) : std::nullopt)
      .number("lowest_ppm", when_any(check.lowest_ppm))
      .number("highest_ppm", when_any(check.highest_ppm))
      .number("clock_ppm", when_any(f.checked_gain_ppm))
      .number("suggested_factor", when_any(f.checked_factor))
      .boolean("estimates_disagree", check.estimates_disagree())
      .number("earlier_factor_estimates", check.earlier_factor_estimates)
      .str();
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  // No step in the loop head: a well-formed sequence moves i by its length, anything else by one
  // at the bottom.
  for (size_t i = 0; i < text.size();) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative and pass for
    // control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c >= 0x80) {
      const size_t n = utf8_sequence(text.substr(i));
      if (n == 0) {
        // Only this byte is replaced and the next is tried afresh, so three bad bytes give three
        // "?".
        out += '?';
      } else {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string json_report(const ReportInputs& in, const ReportFigures& f) {
  const PersistentState& s = in.state;
  const bool type_known = s.system_type != SystemType::kUnknown;
  Object o(0);
  o.text("directory", in.directory);
  o.number("system_type", system_type_number(s));
  // Type 1 and an unknown type get null here.
  o.number("dos_ahead_of_rtc_s", type_known && s.system_type == SystemType::kType2
                                     ? std::optional<double>(s.dos_ahead_of_rtc)
                                     : std::nullopt);
  o.text("time_mode", time_mode_key(s.clock_mode)).boolean("automatic_dst_change", s.force_dst_change);
  o.number("factor", s.adjustment_factor);
  o.raw("rate", rate_object(f));
  o.raw("measurement", measurement_object(f));
  o.raw("last_adjustment", last_adjustment_object(s));
  o.raw("error_now", error_now_object(in, f));
  o.raw("last_call", last_call_object(in, f));
  o.raw("history", history_object(in, f));
  o.raw("factor_check", factor_check_object(in, f));
  return o.str() + "\n";
}

}  // namespace tks

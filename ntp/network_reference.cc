#include "ntp/network_reference.h"

#include <cmath>
#include <cstdlib>

#include "common/data_file.h"
#include "common/file_io.h"
#include "common/stored_correction.h"
#include "ntp/source_selection.h"

namespace tks {
namespace {

constexpr const char* kMaxDelayOption = "--max-delay";
constexpr const char* kMaxDistanceOption = "--max-distance";
constexpr const char* kAcceptLargeOption = "--accept-large";

// Seconds above 0 and at most `largest` (below it when `open`).
std::optional<double> parse_seconds(const std::string& text, double largest, bool open) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value > 0)) return std::nullopt;
  if (open ? !(value < largest) : !(value <= largest)) return std::nullopt;
  return value;
}

std::string result_line(const ServerOutcome& server, double correction) {
  char text[200];
  std::snprintf(text, sizeof text, ": stratum %d, offset %+.6f s, round-trip delay %.6f s", server.best->stratum,
                correction, server.best->delay);
  return "   Time server " + server.name + text;
}

// A source that answered, with the correction it gives.
struct Candidate {
  const ServerOutcome* server;
  double correction;
};

std::string offset_text(const Candidate& c) {
  char text[120];
  std::snprintf(text, sizeof text, "offset %+.6f s, error bound %.6f s", c.correction, error_bound(*c.server->best));
  return text;
}

// How large a correction is, in words a user reads at a glance.
std::string span_text(double seconds) {
  const double days = std::fabs(seconds) / kSecondsPerDay;
  char text[64];
  if (days >= 365.25) {
    std::snprintf(text, sizeof text, "%.1f years", days / 365.25);
  } else if (days >= 1) {
    std::snprintf(text, sizeof text, "%.1f days", days);
  } else {
    std::snprintf(text, sizeof text, "%.1f hours", days * 24);
  }
  return text;
}

constexpr const char* kNothingStored = "tksntp: no adjustment stored; the data file keeps its correction.\n";

}  // namespace

std::optional<NetworkReferenceOptions> parse_network_reference_arguments(const std::vector<std::string>& arguments,
                                                                         const char* tks_ntp, std::string& error) {
  NetworkReferenceOptions options;
  std::vector<std::string> named;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    std::string option = a, value;
    bool has_value = false;
    if (const size_t equals = a.find('='); a.rfind("--", 0) == 0 && equals != std::string::npos) {
      option = a.substr(0, equals);
      value = a.substr(equals + 1);
      has_value = true;
    }
    if (option == kMaxDelayOption || option == kMaxDistanceOption) {
      if (!has_value) {
        if (i + 1 == arguments.size()) {
          error = option + " needs a number of seconds";
          return std::nullopt;
        }
        value = arguments[++i];
      }
      if (option == kMaxDelayOption) {
        const std::optional<double> bound = parse_seconds(value, kLargestDelayBound, false);
        if (!bound) {
          error = "--max-delay takes seconds above 0 and at most 10, not \"" + value + "\"";
          return std::nullopt;
        }
        options.exchange.max_delay = *bound;
      } else {
        const std::optional<double> bound = parse_seconds(value, kRootDistanceLimit, true);
        if (!bound) {
          error = "--max-distance takes seconds above 0 and below 16, not \"" + value + "\"";
          return std::nullopt;
        }
        options.exchange.max_distance = *bound;
      }
    } else if (a == kAcceptLargeOption) {
      options.accept_large = true;
    } else if (!a.empty() && a.front() == '-') {
      error = "unknown option \"" + a + "\"";
      return std::nullopt;
    } else {
      named.push_back(a);
    }
  }
  for (const std::string& text : time_server_texts(named, tks_ntp)) {
    const std::optional<TimeServer> server = parse_time_server(text);
    if (!server) {
      error = "\"" + text + "\" is no time server (SERVER or SERVER:PORT, a port from 1 to 65535)";
      return std::nullopt;
    }
    options.servers.push_back(*server);
  }
  return options;
}

int measure_against_time_servers(ClockDevice& clock, NetworkClock& network, const std::string& data_path,
                                 const NetworkReferenceOptions& options, std::FILE* out, std::FILE* err) {
  // The data file first: a run that could not store its result would ask the servers for nothing.
  DataFileImage image;
  PersistentState state;
  try {
    image = DataFileImage(read_whole_file(data_path, kDataFileReadLimit));
  } catch (const FileError& e) {
    std::fprintf(err, "tksntp: the data file cannot be read: error %d (%s): %s\n", e.number(),
                 file_error_text(e.number()).c_str(), e.what());
    return 1;
  }
  read_shared_records(image, state);

  const std::vector<ServerOutcome> outcomes = ask_time_servers(clock, network, options.servers, options.exchange);
  std::vector<Candidate> candidates;
  for (const ServerOutcome& outcome : outcomes) {
    if (!outcome.best) {
      std::fprintf(err, "tksntp: %s: %s\n", outcome.name.c_str(), outcome.refusal.c_str());
      continue;
    }
    if (!outcome.stopped.empty()) {
      std::fprintf(err, "tksntp: %s: %s; not asked again, the %d answer%s before it used\n", outcome.name.c_str(),
                   outcome.stopped.c_str(), outcome.answers, outcome.answers == 1 ? "" : "s");
    }
    const std::optional<double> correction =
        correction_against(outcome.best->reading, outcome.best->universal, state.clock_mode, state.time_zone_hours,
                           state.longitude_degrees);
    if (!correction) {
      std::fprintf(err,
                   "tksntp: the time zone (%g hours) or longitude (%g degrees) in the data file is not a usable "
                   "number: no adjustment stored. Set them again in TICKSMITH's Setup menu.\n",
                   state.time_zone_hours, state.longitude_degrees);
      return 1;
    }
    candidates.push_back({&outcome, *correction});
  }
  if (candidates.empty()) {
    std::fputs(kNothingStored, err);
    return 1;
  }

  std::vector<SourceInterval> intervals;
  intervals.reserve(candidates.size());
  for (const Candidate& c : candidates) intervals.push_back({c.correction, error_bound(*c.server->best)});
  const SourceSelection selection = select_truechimers(intervals);
  if (!selection.majority) {
    for (const Candidate& c : candidates) {
      std::fprintf(err, "tksntp: %s: %s\n", c.server->name.c_str(), offset_text(c).c_str());
    }
    std::fprintf(err,
                 "tksntp: the %zu servers that answered do not agree: no one time lies within the error bounds of "
                 "more than half of them.\n",
                 candidates.size());
    std::fputs(kNothingStored, err);
    return 1;
  }
  const Candidate* chosen = nullptr;
  size_t agreeing = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (!selection.truechimer[i]) {
      std::fprintf(err, "tksntp: %s: %s, outside the time the others agree on: a falseticker, left out\n",
                   c.server->name.c_str(), offset_text(c).c_str());
      continue;
    }
    ++agreeing;
    if (!chosen || error_bound(*c.server->best) < error_bound(*chosen->server->best)) chosen = &c;
  }
  // A dead battery puts a PC's clock years off, but so does a server's wrong era or a broken
  // clock: a correction that large from one source alone is not taken on its word.
  if (std::fabs(chosen->correction) > kLargeCorrection && agreeing < 2 && !options.accept_large) {
    std::fprintf(err,
                 "tksntp: %s: offset %+.6f s (%s) is over %g s, and no second server agrees: not stored "
                 "unless --accept-large confirms it.\n",
                 chosen->server->name.c_str(), chosen->correction, span_text(chosen->correction).c_str(),
                 kLargeCorrection);
    std::fputs(kNothingStored, err);
    return 1;
  }

  image.set_float(record::kTimeServiceCorrection, chosen->correction);
  try {
    image.write(data_path);
  } catch (const FileError& e) {
    std::fprintf(err, "tksntp: the correction could not be stored: error %d (%s): %s\n", e.number(),
                 file_error_text(e.number()).c_str(), e.what());
    return 1;
  }
  std::fprintf(out, "%s\n%s\n%s\n", result_line(*chosen->server, chosen->correction).c_str(), kComparedLine,
               adjustment_stored_line(chosen->correction).c_str());
  // Stored, but not said: a status of its own, so that a script does not take it for either.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "tksntp: the correction was stored, but the result could not be written to standard output.\n");
    return 2;
  }
  return 0;
}

}  // namespace tks

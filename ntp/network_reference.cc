#include "ntp/network_reference.h"

#include <cmath>
#include <cstdlib>

#include "common/data_file.h"
#include "common/file_io.h"
#include "modem/time_code.h"

namespace tks {
namespace {

constexpr const char* kMaxDelayOption = "--max-delay";

std::optional<double> parse_delay_bound(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value > 0) || !(value <= kLargestDelayBound)) return std::nullopt;
  return value;
}

std::string result_line(const ServerOutcome& server, double correction) {
  char text[200];
  std::snprintf(text, sizeof text, ": stratum %d, offset %+.6f s, round-trip delay %.6f s", server.best->stratum,
                correction, server.best->delay);
  return "   Time server " + server.name + text;
}

}  // namespace

std::optional<NetworkReferenceOptions> parse_network_reference_arguments(const std::vector<std::string>& arguments,
                                                                         const char* tks_ntp, std::string& error) {
  NetworkReferenceOptions options;
  std::vector<std::string> named;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == kMaxDelayOption || a.rfind(std::string(kMaxDelayOption) + "=", 0) == 0) {
      std::string value;
      if (a == kMaxDelayOption) {
        if (i + 1 == arguments.size()) {
          error = "--max-delay needs a number of seconds";
          return std::nullopt;
        }
        value = arguments[++i];
      } else {
        value = a.substr(std::string_view(kMaxDelayOption).size() + 1);
      }
      const std::optional<double> bound = parse_delay_bound(value);
      if (!bound) {
        error = "--max-delay takes seconds above 0 and at most 10, not \"" + value + "\"";
        return std::nullopt;
      }
      options.exchange.max_delay = *bound;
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

int measure_against_time_servers(ClockDevice& clock, const std::string& data_path,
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

  std::optional<ServerOutcome> chosen;
  for (const TimeServer& server : options.servers) {
    ServerOutcome outcome = ask_time_server(clock, server, options.exchange);
    if (!outcome.best) {
      std::fprintf(err, "tksntp: %s: %s\n", outcome.name.c_str(), outcome.refusal.c_str());
      continue;
    }
    if (!chosen || error_bound(*outcome.best) < error_bound(*chosen->best)) chosen = std::move(outcome);
  }
  if (!chosen) {
    std::fprintf(err, "tksntp: no adjustment stored; the data file keeps its correction.\n");
    return 1;
  }

  const std::optional<double> correction = correction_against(
      chosen->best->reading, chosen->best->universal, state.clock_mode, state.time_zone_hours, state.longitude_degrees);
  if (!correction) {
    std::fprintf(err,
                 "tksntp: the time zone (%g hours) or longitude (%g degrees) in the data file is not a usable "
                 "number: no adjustment stored. Set them again in TICKSMITH's Setup menu.\n",
                 state.time_zone_hours, state.longitude_degrees);
    return 1;
  }
  image.set_float(record::kTimeServiceCorrection, *correction);
  try {
    image.write(data_path);
  } catch (const FileError& e) {
    std::fprintf(err, "tksntp: the correction could not be stored: error %d (%s): %s\n", e.number(),
                 file_error_text(e.number()).c_str(), e.what());
    return 1;
  }
  std::fprintf(out, "%s\n%s\n%s\n", result_line(*chosen, *correction).c_str(), kComparedLine,
               adjustment_stored_line(*correction).c_str());
  // Stored, but not said: a status of its own, so that a script does not take it for either.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "tksntp: the correction was stored, but the result could not be written to standard output.\n");
    return 2;
  }
  return 0;
}

}  // namespace tks

// tksntp, the network time accessory: the PC's clock compared with time servers, and the result
// left in the data file as the time service's correction (record 27), exactly as a call of the
// dial-up time service leaves it. ticksmith then shows it as the adjusted display, and its Clock
// menu applies it and counts it into the measurement of the clock's rate (F5 now, F8 some days
// later). Nothing here sets a clock.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ntp/sntp_client.h"
#include "ntp/time_server.h"
#include "platform/clock_device.h"

namespace tks {

// The bound a user may set on the round-trip delay: longer round trips say little about the time.
constexpr double kLargestDelayBound = 10.0;
// RFC 5905 takes a root distance of 16 s and more for a server without a usable time.
constexpr double kRootDistanceLimit = 16.0;
// A correction larger than this (ntpd's panic threshold) is more likely a server's fault than the
// PC's, unless a second server says the same or the user knows the PC's clock was lost.
constexpr double kLargeCorrection = 1000.0;

struct NetworkReferenceOptions {
  std::vector<TimeServer> servers;
  ExchangeSettings exchange;
  bool accept_large = false;  // a correction over kLargeCorrection from one source alone may be stored
};

// The command line (without the program's name): "[--max-delay SECONDS] [--max-distance SECONDS]
// [--accept-large] [SERVER[:PORT]]...", the servers else from TKS_NTP, else the pool. Nothing, and
// the reason in `error`, when it makes no sense.
std::optional<NetworkReferenceOptions> parse_network_reference_arguments(const std::vector<std::string>& arguments,
                                                                         const char* tks_ntp, std::string& error);

// Asks every address of every server, keeps the sources a majority agrees with (the others are
// named on `err` as falsetickers), and stores the correction of the one with the smallest error
// bound in record 27 of the data file at `data_path`, every other byte of the file as it was. The
// result lines go to `out`, the reasons for a server refused to `err`. Returns the exit status: 0
// stored, 1 nothing stored (record 27 then holds what it held), 2 stored but the result lines
// could not be written. The caller holds the data directory.
int measure_against_time_servers(ClockDevice& clock, NetworkClock& network, const std::string& data_path,
                                 const NetworkReferenceOptions& options, std::FILE* out, std::FILE* err);

}  // namespace tks

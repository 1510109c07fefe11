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

struct NetworkReferenceOptions {
  std::vector<TimeServer> servers;
  ExchangeSettings exchange;
};

// The command line (without the program's name): "[--max-delay SECONDS] [SERVER[:PORT]]...",
// the servers else from TKS_NTP, else the pool. Nothing, and the reason in `error`, when it makes
// no sense.
std::optional<NetworkReferenceOptions> parse_network_reference_arguments(const std::vector<std::string>& arguments,
                                                                         const char* tks_ntp, std::string& error);

// Asks every server, keeps the exchange of the smallest delay among them all, and stores the
// correction it gives in record 27 of the data file at `data_path`, every other byte of the file
// as it was. The result lines go to `out`, the reasons for a server refused to `err`. Returns
// the exit status: 0 stored, 1 nothing stored (record 27 then holds what it held), 2 stored but
// the result lines could not be written. The caller holds the data directory.
int measure_against_time_servers(ClockDevice& clock, const std::string& data_path,
                                 const NetworkReferenceOptions& options, std::FILE* out, std::FILE* err);

}  // namespace tks

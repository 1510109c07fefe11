// The time servers a run asks: "SERVER[:PORT]" from the command line, else the list in TKS_NTP,
// else the public NTP pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ntp/ntp_packet.h"

namespace tks {

// Two zones of the public pool, each a name for four servers picked near the asker: eight
// addresses, enough for a majority to outvote a wrong one.
inline constexpr const char* kDefaultTimeServers[] = {"0.pool.ntp.org", "1.pool.ntp.org"};

struct TimeServer {
  std::string host;  // a name or a numeric address, without brackets
  int port = kNtpPort;
  bool operator==(const TimeServer&) const = default;
};

// "host", "host:port", "[v6 address]:port", "[v6 address]" or a bare IPv6 address (more than one
// colon: no port). Nothing when the host is empty or the port is not a number from 1 to 65535.
std::optional<TimeServer> parse_time_server(std::string_view text);

// How the user names a server in messages: "host" for the NTP port, else "host port N".
std::string time_server_text(const TimeServer& server);

// The servers' texts to ask: the command line's when it names any, else TKS_NTP's (separated by
// blanks or commas; unset or blank counts as not set), else the pool.
std::vector<std::string> time_server_texts(const std::vector<std::string>& arguments, const char* tks_ntp);

}  // namespace tks

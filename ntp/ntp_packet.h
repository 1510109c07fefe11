// The NTP packet as a simple network time client sends and reads it: the 48-byte header of NTP
// version 4 (the same for SNTP), big-endian on the wire.
//
//   byte 0       leap indicator (2 bits), version (3 bits), mode (3 bits)
//   byte 1       stratum: 1 a primary server (a reference clock), 2-15 its distance from one,
//                16 unsynchronised, 0 a "kiss-o'-death" whose reference id is the kiss code
//   byte 2, 3    poll interval, precision (powers of two)
//   bytes 4-11   root delay, root dispersion (16.16 fixed point, seconds)
//   bytes 12-15  reference id
//   bytes 16-47  reference, origin, receive and transmit timestamps
//
// A timestamp is seconds since 1900-01-01 00:00 UTC in 32.32 fixed point; its seconds wrap every
// 2^32 s (136 years, first on 2036-02-07), so a timestamp names a moment only together with a
// choice of era. The PC's clock cannot make that choice: it is the clock being checked, and one
// whose battery died reads 1980 whatever the year is. The era is instead fixed by a window of 136
// years from 1980-01-01, which holds every date a DOS clock can show (1980 to 2099).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/calendar.h"

namespace tks {

using NtpTimestamp = uint64_t;

constexpr size_t kNtpHeaderSize = 48;
constexpr int kNtpPort = 123;
constexpr int kNtpVersion = 4;

namespace ntp_mode {
constexpr int kClient = 3;
constexpr int kServer = 4;
}  // namespace ntp_mode

// The leap indicator that says the server's clock is not synchronised.
constexpr int kLeapUnsynchronised = 3;
// The largest stratum of a synchronised server.
constexpr int kLargestStratum = 15;

struct NtpPacket {
  int leap = 0, version = 0, mode = 0;
  int stratum = 0, poll = 0, precision = 0;
  uint32_t root_delay = 0, root_dispersion = 0;
  uint32_t reference_id = 0;
  NtpTimestamp reference = 0, origin = 0, receive = 0, transmit = 0;
};

// A client's request: version 4, mode client, everything zero but the transmit timestamp. The
// transmit timestamp need not be the client's time: the server only copies it into the reply's
// origin timestamp, so a random one both identifies the reply and keeps the PC's time to itself.
std::string ntp_client_request(NtpTimestamp transmit);

// The header of a datagram; nothing when it is shorter than 48 bytes. Bytes after the header
// (extension fields, a key id and digest) are not looked at.
std::optional<NtpPacket> decode_ntp_packet(std::string_view bytes);
std::string encode_ntp_packet(const NtpPacket& packet);

// The reference id of a kiss-o'-death as its four-letter code ("DENY", "RATE", ...); a byte that
// is no printable ASCII shows as "?".
std::string kiss_code(uint32_t reference_id);

// Seconds from a to b (b - a), exact to the fraction's resolution when they lie within 68 years.
double ntp_seconds_between(NtpTimestamp a, NtpTimestamp b);

// The day number of 1900-01-01, the start of NTP era 0.
constexpr DayNumber kDayNumberNtpEra0 = 2415021;
// The seconds of era 0 at 1980-01-01 00:00 UTC: the window of eras starts there.
constexpr uint32_t kNtpSecondsAt1980 = 2524521600u;

// The moment a timestamp names, as a ClockValue of Universal time, in the window from 1980-01-01
// to 2116-02-26 (era 0 from 1980 on, era 1 below that).
ClockValue universal_clock_value(NtpTimestamp t);

// A 16.16 fixed-point field (root delay, root dispersion) in seconds.
double ntp_short_seconds(uint32_t value);

// How far the server's clock may be from the primary reference it follows, by its own account:
// half its root delay (the round trips to the reference) plus its root dispersion.
double server_root_distance(const NtpPacket& packet);
// And back (the fraction rounded to the timestamp's resolution); for the test servers.
NtpTimestamp ntp_timestamp_of(ClockValue universal);

}  // namespace tks

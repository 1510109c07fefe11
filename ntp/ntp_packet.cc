#include "ntp/ntp_packet.h"

#include <cmath>

namespace tks {
namespace {

constexpr double kFractionUnit = 4294967296.0;  // 2^32: one second in a timestamp's fraction
constexpr double kEraSeconds = 4294967296.0;    // 2^32 s

uint32_t get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

uint64_t get64(std::string_view b, size_t at) { return uint64_t{get32(b, at)} << 32 | get32(b, at + 4); }

void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i) & 0xff);
}

void put64(std::string& b, size_t at, uint64_t v) {
  put32(b, at, static_cast<uint32_t>(v >> 32));
  put32(b, at + 4, static_cast<uint32_t>(v));
}

}  // namespace

std::string encode_ntp_packet(const NtpPacket& p) {
  std::string b(kNtpHeaderSize, '\0');
  b[0] = static_cast<char>((p.leap & 3) << 6 | (p.version & 7) << 3 | (p.mode & 7));
  b[1] = static_cast<char>(p.stratum & 0xff);
  b[2] = static_cast<char>(p.poll & 0xff);
  b[3] = static_cast<char>(p.precision & 0xff);
  put32(b, 4, p.root_delay);
  put32(b, 8, p.root_dispersion);
  put32(b, 12, p.reference_id);
  put64(b, 16, p.reference);
  put64(b, 24, p.origin);
  put64(b, 32, p.receive);
  put64(b, 40, p.transmit);
  return b;
}

std::string ntp_client_request(NtpTimestamp transmit) {
  NtpPacket p;
  p.version = kNtpVersion;
  p.mode = ntp_mode::kClient;
  p.transmit = transmit;
  return encode_ntp_packet(p);
}

std::optional<NtpPacket> decode_ntp_packet(std::string_view b) {
  if (b.size() < kNtpHeaderSize) return std::nullopt;
  NtpPacket p;
  const auto first = static_cast<uint8_t>(b[0]);
  p.leap = first >> 6;
  p.version = first >> 3 & 7;
  p.mode = first & 7;
  p.stratum = static_cast<uint8_t>(b[1]);
  p.poll = static_cast<int8_t>(b[2]);
  p.precision = static_cast<int8_t>(b[3]);
  p.root_delay = get32(b, 4);
  p.root_dispersion = get32(b, 8);
  p.reference_id = get32(b, 12);
  p.reference = get64(b, 16);
  p.origin = get64(b, 24);
  p.receive = get64(b, 32);
  p.transmit = get64(b, 40);
  return p;
}

std::string kiss_code(uint32_t reference_id) {
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>(reference_id >> shift & 0xff);
    code += c >= 0x21 && c <= 0x7e ? c : '?';
  }
  return code;
}

double ntp_seconds_between(NtpTimestamp a, NtpTimestamp b) {
  // The difference modulo 2^64, read as signed: right across an era's end too.
  return static_cast<double>(static_cast<int64_t>(b - a)) / kFractionUnit;
}

ClockValue universal_clock_value(NtpTimestamp t) {
  const double era0_start = static_cast<double>(kDayNumberNtpEra0) * kSecondsPerDay;
  const auto seconds = static_cast<uint32_t>(t >> 32);
  const double in_era = static_cast<double>(seconds) + static_cast<double>(t & 0xffffffffu) / kFractionUnit;
  const double era = seconds < kNtpSecondsAt1980 ? 1 : 0;
  return era0_start + era * kEraSeconds + in_era;
}

double ntp_short_seconds(uint32_t value) { return static_cast<double>(value) / 65536.0; }

double server_root_distance(const NtpPacket& packet) {
  return ntp_short_seconds(packet.root_delay) / 2 + ntp_short_seconds(packet.root_dispersion);
}

NtpTimestamp ntp_timestamp_of(ClockValue universal) {
  const double since_era0 = universal - static_cast<double>(kDayNumberNtpEra0) * kSecondsPerDay;
  const double era = std::floor(since_era0 / kEraSeconds);
  const double in_era = since_era0 - era * kEraSeconds;
  double seconds = std::floor(in_era);
  double fraction = std::round((in_era - seconds) * kFractionUnit);
  if (fraction >= kFractionUnit) {
    seconds += 1;
    fraction = 0;
  }
  return static_cast<uint64_t>(seconds) << 32 | static_cast<uint64_t>(fraction);
}

}  // namespace tks

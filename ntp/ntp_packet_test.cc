#include "ntp/ntp_packet.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

TEST(NtpPacket, AClientRequestIsVersion4ModeClientWithOnlyItsTransmitTime) {
  const std::string r = ntp_client_request(0x0102030405060708);
  ASSERT_EQ(r.size(), 48u);
  EXPECT_EQ(static_cast<uint8_t>(r[0]), 0x23);  // leap 0, version 4, mode 3
  EXPECT_EQ(r.substr(1, 39), std::string(39, '\0'));
  EXPECT_EQ(r.substr(40), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}

TEST(NtpPacket, EveryFieldAtItsPlaceInNetworkOrder) {
  NtpPacket p;
  p.leap = 3;
  p.version = 4;
  p.mode = 4;
  p.stratum = 0;
  p.poll = 6;
  p.precision = -23;
  p.root_delay = 0x00010203;
  p.root_dispersion = 0x04050607;
  p.reference_id = 0x44454e59;  // "DENY"
  p.reference = 0x1011121314151617;
  p.origin = 0x2021222324252627;
  p.receive = 0x3031323334353637;
  p.transmit = 0x4041424344454647;
  const std::string bytes = encode_ntp_packet(p);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xe4);
  EXPECT_EQ(static_cast<uint8_t>(bytes[3]), 0xe9);
  EXPECT_EQ(bytes.substr(12, 4), "DENY");
  EXPECT_EQ(static_cast<uint8_t>(bytes[24]), 0x20);
  EXPECT_EQ(static_cast<uint8_t>(bytes[47]), 0x47);

  // With extension fields after the header; the header reads back field by field.
  const std::optional<NtpPacket> q = decode_ntp_packet(bytes + std::string(20, 'x'));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->leap, 3);
  EXPECT_EQ(q->version, 4);
  EXPECT_EQ(q->mode, 4);
  EXPECT_EQ(q->poll, 6);
  EXPECT_EQ(q->precision, -23);
  EXPECT_EQ(q->root_delay, p.root_delay);
  EXPECT_EQ(q->root_dispersion, p.root_dispersion);
  EXPECT_EQ(kiss_code(q->reference_id), "DENY");
  EXPECT_EQ(q->reference, p.reference);
  EXPECT_EQ(q->origin, p.origin);
  EXPECT_EQ(q->receive, p.receive);
  EXPECT_EQ(q->transmit, p.transmit);

  EXPECT_FALSE(decode_ntp_packet(bytes.substr(0, 47)));
}

TEST(NtpPacket, AKissCodeShowsOnlyPrintableLetters) {
  EXPECT_EQ(kiss_code(0x52415445), "RATE");
  EXPECT_EQ(kiss_code(0x41000a7f), "A???");
}

TEST(NtpTimestamp, DifferencesHoldAcrossTheEndOfAnEra) {
  const NtpTimestamp half = NtpTimestamp{1} << 31;  // half a second
  EXPECT_EQ(ntp_seconds_between(0xffffffff00000000 + half, half), 1.0);
  EXPECT_EQ(ntp_seconds_between(half, 0xffffffff00000000 + half), -1.0);
  EXPECT_EQ(ntp_seconds_between(NtpTimestamp{100} << 32, (NtpTimestamp{100} << 32) + (half >> 8)), 1.0 / 512);
}

// The era comes from a window of 136 years from 1980, never from the PC's clock: a PC reset to
// 1980 still reads a server's 2090 as 2090.
TEST(NtpTimestamp, TheEraIsFixedByAWindowFrom1980) {
  EXPECT_EQ(static_cast<double>(day_number_of(1900, 1, 1)), kDayNumberNtpEra0);
  EXPECT_EQ(static_cast<double>(day_number_of(1980, 1, 1) - kDayNumberNtpEra0) * kSecondsPerDay, kNtpSecondsAt1980);
  const auto at = [](int y, int m, int d, double seconds) {
    return static_cast<double>(day_number_of(y, m, d)) * kSecondsPerDay + seconds;
  };
  const struct {
    uint32_t seconds;
    ClockValue expected;
  } cases[] = {
      {kNtpSecondsAt1980, at(1980, 1, 1, 0)},
      {3913056000u, at(2024, 1, 1, 0)},
      {0xffffffffu, at(2036, 2, 7, 6 * 3600 + 28 * 60 + 15)},         // the last second of era 0
      {0, at(2036, 2, 7, 6 * 3600 + 28 * 60 + 16)},                   // the first of era 1
      {1700933504u, at(2090, 1, 1, 0)},                               // era 1
      {kNtpSecondsAt1980 - 1, at(1980, 1, 1, 0) + 4294967296.0 - 1},  // 2116, not 1979
  };
  for (const auto& c : cases) {
    const NtpTimestamp t = NtpTimestamp{c.seconds} << 32 | 0x80000000;
    EXPECT_EQ(universal_clock_value(t), c.expected + 0.5) << c.seconds;
    // And back, to the fraction's resolution.
    EXPECT_EQ(ntp_timestamp_of(c.expected + 0.5), t) << c.seconds;
  }
  // 2099-12-31 23:59:59, the last second a DOS clock shows, is in era 1.
  EXPECT_EQ(universal_clock_value(ntp_timestamp_of(at(2099, 12, 31, 86399))), at(2099, 12, 31, 86399));
}

TEST(NtpPacket, TheServersRootDistanceIsHalfItsDelayAndItsDispersion) {
  NtpPacket p;
  p.root_delay = 8 << 16;
  p.root_dispersion = 10 << 16 | 0x8000;
  EXPECT_EQ(server_root_distance(p), 14.5);
  EXPECT_EQ(ntp_short_seconds(0x00010000 / 1024), 1.0 / 1024);
}

}  // namespace
}  // namespace tks

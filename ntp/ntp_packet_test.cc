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

TEST(NtpTimestamp, TheEraIsTheOneNearestThePcClock) {
  const ClockValue y2024 = static_cast<double>(day_number_of(2024, 1, 1)) * kSecondsPerDay;
  const ClockValue era1_start =
      static_cast<double>(day_number_of(2036, 2, 7)) * kSecondsPerDay + 6 * 3600 + 28 * 60 + 16;
  EXPECT_EQ(static_cast<double>(day_number_of(1900, 1, 1)), kDayNumberNtpEra0);
  // 2024-01-01 00:00:00 UTC is second 3913056000 of era 0, with half a second.
  const NtpTimestamp t = NtpTimestamp{3913056000} << 32 | 0x80000000;
  EXPECT_EQ(universal_clock_value(t, y2024 + 86400 * 3), y2024 + 0.5);
  // Second 5 of era 1 read by a PC clock of 2035, and the same second by one of 1930.
  EXPECT_EQ(universal_clock_value(NtpTimestamp{5} << 32, era1_start - 86400 * 300), era1_start + 5);
  EXPECT_EQ(universal_clock_value(NtpTimestamp{5} << 32, era1_start - 86400.0 * 365 * 100),
            era1_start - 4294967296.0 + 5);
  // And back, to the fraction's resolution.
  EXPECT_EQ(ntp_timestamp_of(y2024 + 0.5), t);
  EXPECT_EQ(ntp_timestamp_of(era1_start + 5), NtpTimestamp{5} << 32);
}

}  // namespace
}  // namespace tks

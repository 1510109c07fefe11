#include "ntp/sntp_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "modem/time_code.h"
#include "ntp/fake_ntp_server.h"

namespace tks {
namespace {

// One timer tick: the resolution of the PC's clock reading.
constexpr double kTick = 1.0 / kTicksPerSecond;

std::vector<FakeReply> one(const NtpPacket& p, double send_after = 0) { return {{encode_ntp_packet(p), send_after}}; }

// The server's time against the PC's clock as the sample pairs them, in the mode the PC keeps
// (Standard time of zone 0 here): the correction the sample gives.
double sample_offset(const TimeSample& s) { return s.universal - s.reading.value; }

// The PC's tick count stands up to a tick behind its DOS clock, so a reading at a tick's start
// is up to a tick low and the correction up to a tick high; the reading itself is a 32-bit float
// of the seconds since midnight (steps of up to 1/128 s). Beyond that the sample is wrong by no
// more than its error bound.
void expect_within_a_tick(const TimeSample& s, double expected) {
  const double float_step = 1.0 / 256;
  EXPECT_GE(sample_offset(s), expected - error_bound(s) - float_step) << "delay " << s.delay;
  EXPECT_LE(sample_offset(s), expected + kTick + error_bound(s) + float_step) << "delay " << s.delay;
}

ExchangeSettings quick_settings() {
  ExchangeSettings s;
  s.spacing = 0.01;
  return s;
}

TEST(SntpClient, TheServersTimeAgainstThePcClock) {
  // The server's clock is right, the PC's 1.3 s fast.
  FakeNtpServer server([](const NtpPacket& request, int, NtpTimestamp received) {
    return one(FakeNtpServer::reply_to(request, received));
  });
  const auto pc = host_time_pc(0, 1.3);
  const ServerOutcome outcome = ask_time_server(*pc, server.address(), quick_settings());
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  EXPECT_EQ(outcome.answers, 4);
  EXPECT_EQ(outcome.name, "127.0.0.1 port " + std::to_string(server.address().port));
  EXPECT_EQ(outcome.best->stratum, 2);
  expect_within_a_tick(*outcome.best, -1.3);

  // Four requests of 48 bytes, version 4, mode client, each with a transmit time of its own.
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  std::set<NtpTimestamp> transmits;
  for (const std::string& r : requests) {
    const NtpPacket p = *decode_ntp_packet(r);
    EXPECT_EQ(r.size(), 48u);
    EXPECT_EQ(p.version, 4);
    EXPECT_EQ(p.mode, ntp_mode::kClient);
    transmits.insert(p.transmit);
  }
  EXPECT_EQ(transmits.size(), 4u);
}

TEST(SntpClient, TheExchangeOfTheSmallestDelayIsKept) {
  // Each exchange's reply is held back a different time, and its times are off by ten seconds
  // for each exchange before it, so the offset tells which one was kept.
  const double held[] = {0.25, 0.0, 0.35, 0.15};
  FakeNtpServer server([&](const NtpPacket& request, int index, NtpTimestamp) {
    return one(FakeNtpServer::reply_to(request, host_ntp_time(10.0 * index)), held[index]);
  });
  const auto pc = host_time_pc(0, 0);
  const ServerOutcome outcome = ask_time_server(*pc, server.address(), quick_settings());
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  EXPECT_EQ(outcome.answers, 4);
  EXPECT_NEAR(sample_offset(*outcome.best), 10.0, 0.1);
  EXPECT_LT(outcome.best->delay, 0.1);
}

TEST(SntpClient, AServersHoldIsNoPartOfTheDelay) {
  // The server stamps its receive time, holds the request for 0.3 s and stamps its transmit time
  // as it sends: the round trip is 0.3 s, the delay nearly nothing, and the time the middle.
  FakeNtpServer server([](const NtpPacket& request, int, NtpTimestamp received) {
    NtpPacket p = FakeNtpServer::reply_to(request, received);
    p.transmit = received + (NtpTimestamp{3} << 32) / 10;
    return one(p, 0.3);
  });
  const auto pc = host_time_pc(0, 0);
  ExchangeSettings settings = quick_settings();
  settings.exchanges = 1;
  settings.max_delay = 0.2;
  const ServerOutcome outcome = ask_time_server(*pc, server.address(), settings);
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  expect_within_a_tick(*outcome.best, 0.0);
}

TEST(SntpClient, ALateReplyToAnEarlierRequestIsWaitedPast) {
  // Before its answer the server sends one with another origin, as a reply to an earlier request
  // that arrives late would have.
  FakeNtpServer server([](const NtpPacket& request, int, NtpTimestamp received) {
    NtpPacket stale = FakeNtpServer::reply_to(request, received - (NtpTimestamp{100} << 32));
    stale.origin = request.transmit ^ 1;
    return std::vector<FakeReply>{{encode_ntp_packet(stale)},
                                  {encode_ntp_packet(FakeNtpServer::reply_to(request, received))}};
  });
  const auto pc = host_time_pc(0, 0);
  const ServerOutcome outcome = ask_time_server(*pc, server.address(), quick_settings());
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  EXPECT_EQ(outcome.answers, 4);
  expect_within_a_tick(*outcome.best, 0.0);
}

TEST(SntpClient, ARefusingServerIsNotAskedAgain) {
  FakeNtpServer server([](const NtpPacket& request, int, NtpTimestamp received) {
    NtpPacket p = FakeNtpServer::reply_to(request, received);
    p.leap = 3;
    p.stratum = 0;
    p.reference_id = 0x52415445;  // RATE
    return one(p);
  });
  const auto pc = host_time_pc(0, 0);
  const ServerOutcome outcome = ask_time_server(*pc, server.address(), quick_settings());
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal, "the server sent a kiss-o'-death, code RATE (asked too often: wait before asking again)");
  EXPECT_EQ(server.requests().size(), 1u);
}

// Replies that are no answer to the request are passed over; when no answer comes, the last of
// them is named.
struct NotAnAnswerCase {
  const char* name;
  std::function<std::string(const NtpPacket& request, NtpTimestamp received)> reply;
  const char* refusal;
};

void PrintTo(const NotAnAnswerCase& c, std::ostream* out) { *out << c.name; }

class NotAnAnswer : public ::testing::TestWithParam<NotAnAnswerCase> {};

TEST_P(NotAnAnswer, IsPassedOverAndNamedWhenNothingElseCame) {
  FakeNtpServer server([](const NtpPacket& request, int, NtpTimestamp received) {
    return std::vector<FakeReply>{{GetParam().reply(request, received)}};
  });
  const auto pc = host_time_pc(0, 0);
  ExchangeSettings settings = quick_settings();
  settings.exchanges = 2;
  const ServerOutcome outcome = ask_time_server(*pc, server.address(), settings);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal, GetParam().refusal);
  EXPECT_EQ(server.requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Replies, NotAnAnswer,
                         ::testing::Values(
                             NotAnAnswerCase{
                                 "Short",
                                 [](const NtpPacket& request, NtpTimestamp received) {
                                   return encode_ntp_packet(FakeNtpServer::reply_to(request, received)).substr(0, 40);
                                 },
                                 "no usable answer: a reply of 40 bytes, too short for an NTP packet"},
                             NotAnAnswerCase{"OtherOrigin",
                                             [](const NtpPacket& request, NtpTimestamp received) {
                                               NtpPacket p = FakeNtpServer::reply_to(request, received);
                                               p.origin =
                                                   received;  // what a server that ignores the request might send
                                               return encode_ntp_packet(p);
                                             },
                                             "no usable answer: a reply whose origin timestamp is not the one sent"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SntpClient, NoAnswer) {
  const auto pc = host_time_pc(0, 0);
  ExchangeSettings settings = quick_settings();
  settings.exchanges = 2;
  settings.reply_wait = 0.2;
  settings.max_delay = 0.2;

  // A server that keeps silent.
  FakeNtpServer silent([](const NtpPacket&, int, NtpTimestamp) { return std::vector<FakeReply>{}; });
  ServerOutcome outcome = ask_time_server(*pc, silent.address(), settings);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal, "no answer within 0.200 s to any of 2 requests");

  // Nobody at that port: the host says so at once.
  outcome = ask_time_server(*pc, {"127.0.0.1", closed_udp_port()}, settings);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal, "no answer: nothing listens at that port (connection refused)");

  // A name that does not resolve (the top-level domain "invalid" never does).
  outcome = ask_time_server(*pc, {"no-such-server.invalid", 123}, settings);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal.rfind("the name does not resolve (", 0), 0u) << outcome.refusal;
}

TEST(SntpClient, ADelayAboveTheBoundGivesNoResult) {
  FakeNtpServer server([](const NtpPacket& request, int, NtpTimestamp received) {
    return one(FakeNtpServer::reply_to(request, received), 0.15);
  });
  const auto pc = host_time_pc(0, 0);
  ExchangeSettings settings = quick_settings();
  settings.exchanges = 2;
  settings.max_delay = 0.1;
  const ServerOutcome outcome = ask_time_server(*pc, server.address(), settings);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.answers, 2);
  EXPECT_EQ(outcome.refusal.rfind("the smallest round-trip delay, 0.1", 0), 0u) << outcome.refusal;
  EXPECT_NE(outcome.refusal.find(" s, is more than the 0.100 s allowed"), std::string::npos) << outcome.refusal;
}

// What a reply to the request sent says, field by field.
TEST(CheckNtpReply, WhatACarefulClientRefuses) {
  using Verdict = ReplyCheck::Verdict;
  const NtpTimestamp sent = 0x1234567890abcdef;
  const NtpTimestamp t = NtpTimestamp{3913056000} << 32;
  NtpPacket request;
  request.transmit = sent;
  const struct {
    const char* name;
    std::function<void(NtpPacket&)> change;
    Verdict verdict;
    const char* reason;
  } cases[] = {
      {"good", [](NtpPacket&) {}, Verdict::kUsable, ""},
      {"version 3", [](NtpPacket& p) { p.version = 3; }, Verdict::kUsable, ""},
      {"stratum 15, leap second ahead", [](NtpPacket& p) { p.stratum = 15, p.leap = 1; }, Verdict::kUsable, ""},
      {"origin", [](NtpPacket& p) { p.origin = 0; }, Verdict::kNotAnAnswer,
       "a reply whose origin timestamp is not the one sent"},
      {"version 2", [](NtpPacket& p) { p.version = 2; }, Verdict::kRefused,
       "the reply is of NTP version 2, not 3 or 4"},
      {"version 5", [](NtpPacket& p) { p.version = 5; }, Verdict::kRefused,
       "the reply is of NTP version 5, not 3 or 4"},
      {"mode symmetric", [](NtpPacket& p) { p.mode = 1; }, Verdict::kRefused,
       "the reply is in mode 1, not a server's (4)"},
      {"mode broadcast", [](NtpPacket& p) { p.mode = 5; }, Verdict::kRefused,
       "the reply is in mode 5, not a server's (4)"},
      {"kiss", [](NtpPacket& p) { p.stratum = 0, p.leap = 3, p.reference_id = 0x44454e59; }, Verdict::kRefused,
       "the server sent a kiss-o'-death, code DENY (access denied: ask another server)"},
      {"kiss of another code", [](NtpPacket& p) { p.stratum = 0, p.reference_id = 0x494e4954; }, Verdict::kRefused,
       "the server sent a kiss-o'-death, code INIT"},
      {"leap 3", [](NtpPacket& p) { p.leap = 3; }, Verdict::kRefused,
       "the server's clock is not synchronised (leap indicator 3)"},
      {"stratum 16", [](NtpPacket& p) { p.stratum = 16; }, Verdict::kRefused,
       "the server is at stratum 16, not synchronised to a reference"},
      {"no transmit time", [](NtpPacket& p) { p.transmit = 0; }, Verdict::kRefused,
       "the reply carries no receive or transmit time"},
      {"transmit before receive", [](NtpPacket& p) { p.transmit = p.receive - 1; }, Verdict::kRefused,
       "the server's transmit time lies before its receive time"},
  };
  for (const auto& c : cases) {
    NtpPacket p = FakeNtpServer::reply_to(request, t);
    c.change(p);
    const ReplyCheck check = check_ntp_reply(encode_ntp_packet(p), sent);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    EXPECT_EQ(check.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace tks

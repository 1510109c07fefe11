#include "ntp/sntp_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ntp/fake_ntp_server.h"

namespace tks {
namespace {

// One timer tick: the resolution of the PC's clock reading.
constexpr double kTick = 1.0 / kTicksPerSecond;
constexpr uint32_t kRate = 0x52415445, kDeny = 0x44454e59, kRstr = 0x52535452, kInit = 0x494e4954;

std::vector<FakeReply> one(const NtpPacket& p, double send_after = 0) { return {{encode_ntp_packet(p), send_after}}; }

std::vector<FakeReply> good(const NtpPacket& request, int, NtpTimestamp received) {
  return one(FakeNtpServer::reply_to(request, received));
}

NtpPacket kiss(const NtpPacket& request, NtpTimestamp received, uint32_t code) {
  NtpPacket p = FakeNtpServer::reply_to(request, received);
  p.leap = 3;
  p.stratum = 0;
  p.reference_id = code;
  return p;
}

// The server's time against the PC's clock as the sample pairs them, in the mode the PC keeps
// (Standard time of zone 0 here): the correction the sample gives.
double sample_offset(const TimeSample& s) { return s.universal - s.reading.value; }

// The PC's tick count stands up to a tick behind its DOS clock, so a reading at a tick's start
// is up to a tick low and the correction up to a tick high. Beyond that the sample is wrong by no
// more than its error bound (the 32-bit float of the reading included).
void expect_within_a_tick(const TimeSample& s, double expected) {
  EXPECT_GE(sample_offset(s), expected - error_bound(s)) << "delay " << s.delay;
  EXPECT_LE(sample_offset(s), expected + kTick + error_bound(s)) << "delay " << s.delay;
}

class SntpClient : public ::testing::Test {
 protected:
  SntpClient() { settings_.reply_wait = 0.5; }

  std::vector<ServerOutcome> ask(const std::vector<TimeServer>& servers, const Resolver& resolve = resolve_time_server) {
    return ask_time_servers(*pc_, network_, servers, settings_, resolve);
  }
  ServerOutcome ask_one(const FakeNtpServer& server) {
    std::vector<ServerOutcome> outcomes = ask({server.address()});
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.at(0);
  }

  SkippingNetworkClock network_;
  ExchangeSettings settings_;
  std::unique_ptr<SimClock> pc_ = host_time_pc(0, 0);
};

TEST_F(SntpClient, FourRequestsTwoSecondsApartAndTheServersTimeAgainstThePcClock) {
  // The server's clock is right, the PC's 1.3 s fast.
  pc_ = host_time_pc(0, 1.3);
  FakeNtpServer server(good, &network_);
  const ServerOutcome outcome = ask_one(server);
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  EXPECT_EQ(outcome.answers, 4);
  EXPECT_EQ(outcome.name, "127.0.0.1 port " + std::to_string(server.address().port));
  EXPECT_EQ(outcome.best->stratum, 2);
  expect_within_a_tick(*outcome.best, -1.3);

  // Four requests of 48 bytes, version 4, mode client, each with a transmit time of its own, at
  // least 2 s apart on the client's clock.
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
  const std::vector<double> at = server.arrivals();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 2.0) << i;
}

TEST_F(SntpClient, NoMoreThanFourRequestsWhateverIsAsked) {
  settings_.exchanges = 9;
  FakeNtpServer server(good, &network_);
  EXPECT_EQ(ask_one(server).requests, 4);
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(SntpClient, TheExchangeOfTheSmallestErrorBoundIsKept) {
  // Each exchange's reply is held back a different time, or declares a root distance, and its
  // times are off by ten seconds for each exchange before it, so the offset tells which one was
  // kept: the quickest, not the one whose server is far from its own reference.
  const double held[] = {0.25, 0.05, 0.35, 0.0};
  const uint32_t dispersion[] = {0, 0, 0, 1 << 16};  // the last is quickest, but 1 s from its reference
  FakeNtpServer server(
      [&](const NtpPacket& request, int index, NtpTimestamp) {
        NtpPacket p = FakeNtpServer::reply_to(request, host_ntp_time(10.0 * index));
        p.root_dispersion = dispersion[index];
        return one(p, held[index]);
      },
      &network_);
  const ServerOutcome outcome = ask_one(server);
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  EXPECT_EQ(outcome.answers, 4);
  EXPECT_NEAR(sample_offset(*outcome.best), 10.0, 0.1);
  EXPECT_LT(outcome.best->delay, 0.2);
}

TEST_F(SntpClient, AServersHoldIsNoPartOfTheDelay) {
  // The server stamps its receive time, holds the request for 0.3 s and stamps its transmit time
  // as it sends: the round trip is 0.3 s, the delay nearly nothing, and the time the middle.
  FakeNtpServer server(
      [](const NtpPacket& request, int, NtpTimestamp received) {
        NtpPacket p = FakeNtpServer::reply_to(request, received);
        p.transmit = received + (NtpTimestamp{3} << 32) / 10;
        return one(p, 0.3);
      },
      &network_);
  settings_.exchanges = 1;
  settings_.max_delay = 0.2;
  const ServerOutcome outcome = ask_one(server);
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  expect_within_a_tick(*outcome.best, 0.0);
}

TEST_F(SntpClient, ALateReplyToAnEarlierRequestIsWaitedPast) {
  // The first request is answered only with the second's answer, as a reply delayed on the way
  // arrives: it is no answer to the second request and is passed over.
  NtpPacket previous;
  FakeNtpServer server(
      [&](const NtpPacket& request, int index, NtpTimestamp received) {
        std::vector<FakeReply> replies;
        if (index > 0) {
          replies.push_back({encode_ntp_packet(FakeNtpServer::reply_to(previous, received))});
          replies.push_back({encode_ntp_packet(FakeNtpServer::reply_to(request, received))});
        }
        previous = request;
        return replies;
      },
      &network_);
  const ServerOutcome outcome = ask_one(server);
  ASSERT_TRUE(outcome.best) << outcome.refusal;
  EXPECT_EQ(outcome.answers, 3);
  expect_within_a_tick(*outcome.best, 0.0);
}

// What a server says part-way through a burst, and what is left of the exchanges.
struct BurstCase {
  const char* name;
  int at;  // the request (from 0) answered so
  std::function<NtpPacket(const NtpPacket& request, NtpTimestamp received)> reply;
  int requests;       // sent in all
  bool kept;          // the good answers before stand
  const char* words;  // the refusal, or the kiss that ended the exchanges
};

void PrintTo(const BurstCase& c, std::ostream* out) { *out << c.name; }

class ABurst : public SntpClient, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(ABurst, EndsAsTheServerSays) {
  const BurstCase& c = GetParam();
  FakeNtpServer server(
      [&](const NtpPacket& request, int index, NtpTimestamp received) {
        return one(index == c.at ? c.reply(request, received) : FakeNtpServer::reply_to(request, received));
      },
      &network_);
  const ServerOutcome outcome = ask_one(server);
  EXPECT_EQ(server.requests().size(), static_cast<size_t>(c.requests));
  EXPECT_EQ(outcome.best.has_value(), c.kept) << outcome.refusal;
  if (c.kept) {
    EXPECT_EQ(outcome.answers, c.at);
    EXPECT_EQ(outcome.stopped, c.words);
  } else {
    EXPECT_EQ(outcome.refusal, c.words);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kisses, ABurst,
    ::testing::Values(
        BurstCase{"RateAfterTwoAnswers", 2, [](auto& request, auto received) { return kiss(request, received, kRate); },
                  3, true, "the server sent a kiss-o'-death, code RATE (asked too often)"},
        BurstCase{"DenyAfterOne", 1, [](auto& request, auto received) { return kiss(request, received, kDeny); }, 2,
                  true, "the server sent a kiss-o'-death, code DENY (access denied)"},
        BurstCase{"RstrAtOnce", 0, [](auto& request, auto received) { return kiss(request, received, kRstr); }, 1,
                  false, "the server sent a kiss-o'-death, code RSTR (access denied); not asked again"},
        BurstCase{"RateAtOnce", 0, [](auto& request, auto received) { return kiss(request, received, kRate); }, 1,
                  false, "the server sent a kiss-o'-death, code RATE (asked too often); not asked again"},
        // A server that lost its reference: what it said before is not believed either.
        BurstCase{"UnsynchronisedAfterTwo", 2, [](auto& request, auto received) { return kiss(request, received, 0); },
                  3, false, "the server's clock is not synchronised (stratum 0, leap indicator 3)"},
        BurstCase{"InitAfterOne", 1, [](auto& request, auto received) { return kiss(request, received, kInit); }, 2,
                  false, "the server's clock is not synchronised (stratum 0, code INIT, leap indicator 3)"},
        BurstCase{"ReferenceAfterTransmit", 3,
                  [](auto& request, auto received) {
                    NtpPacket p = FakeNtpServer::reply_to(request, received);
                    p.reference = received + (NtpTimestamp{5} << 32);
                    return p;
                  },
                  4, false, "the server's reference time lies after its transmit time"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A server that, as public ones do, answers a request that comes less than 2 s after the one
// before with a kiss-o'-death RATE (on the client's clock: the waits are skipped).
TEST_F(SntpClient, ARateLimitingServerAnswersEveryRequestTwoSecondsApart) {
  const struct {
    double interval;
    int answers;
    const char* stopped;
  } cases[] = {
      {2.0, 4, ""},
      // Asked as the accessory once did, it says RATE at the second request; the first answer stands.
      {0.25, 1, "the server sent a kiss-o'-death, code RATE (asked too often)"},
  };
  for (const auto& c : cases) {
    std::optional<double> last;
    FakeNtpServer server(
        [&](const NtpPacket& request, int, NtpTimestamp received) {
          const double now = network_.now();
          const bool too_soon = last && now - *last < 2.0;
          last = now;
          return one(too_soon ? kiss(request, received, kRate) : FakeNtpServer::reply_to(request, received));
        },
        &network_);
    settings_.interval = c.interval;
    const ServerOutcome outcome = ask_one(server);
    ASSERT_TRUE(outcome.best) << c.interval << ": " << outcome.refusal;
    EXPECT_EQ(outcome.answers, c.answers) << c.interval;
    EXPECT_EQ(outcome.stopped, c.stopped) << c.interval;
  }
}

TEST_F(SntpClient, EveryAddressOfANameIsAskedInTheSameRounds) {
  // "pool.test" has three addresses (here three ports of 127.0.0.1); "other.test" one of them
  // again, which is asked once, and one of its own.
  FakeNtpServer a(good, &network_), b(good, &network_), c(good, &network_), d(good, &network_);
  const auto resolve = [&](const TimeServer& server) {
    Resolution r;
    const auto add = [&](const FakeNtpServer& s) {
      ServerAddress address = resolve_time_server(s.address()).addresses.at(0);
      address.name = server.host + " (" + address.name + ")";
      r.addresses.push_back(address);
    };
    if (server.host == "pool.test") add(a), add(b), add(c);
    if (server.host == "other.test") add(b), add(d);
    if (r.addresses.empty()) r.failure = "the name does not resolve (test)";
    return r;
  };
  const std::vector<ServerOutcome> outcomes = ask({{"pool.test"}, {"other.test"}, {"none.test"}}, resolve);
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes[0].name, "pool.test (127.0.0.1 port " + std::to_string(a.address().port) + ")");
  EXPECT_EQ(outcomes[3].name, "other.test (127.0.0.1 port " + std::to_string(d.address().port) + ")");
  EXPECT_EQ(outcomes[4].name, "none.test");
  EXPECT_EQ(outcomes[4].refusal, "the name does not resolve (test)");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(outcomes[static_cast<size_t>(i)].answers, 4) << outcomes[i].refusal;
  // In parallel: every address has its k-th request before any has its (k+1)-th.
  std::vector<std::vector<double>> at = {a.arrivals(), b.arrivals(), c.arrivals(), d.arrivals()};
  for (const auto& times : at) ASSERT_EQ(times.size(), 4u);
  for (size_t k = 0; k + 1 < 4; ++k) {
    double latest = 0, earliest_next = 1e300;
    for (const auto& times : at)
      latest = std::max(latest, times[k]), earliest_next = std::min(earliest_next, times[k + 1]);
    EXPECT_LT(latest, earliest_next) << k;
  }
}

// Replies that are no answer to the request are passed over; when no answer comes, the last of
// them is named.
struct NotAnAnswerCase {
  const char* name;
  // The datagram sent for the request, the one before it given; nothing: silence.
  std::function<std::optional<std::string>(const NtpPacket& request, const std::optional<NtpPacket>& previous,
                                           NtpTimestamp received)>
      reply;
  const char* refusal;
};

void PrintTo(const NotAnAnswerCase& c, std::ostream* out) { *out << c.name; }

class NotAnAnswer : public SntpClient, public ::testing::WithParamInterface<NotAnAnswerCase> {};

TEST_P(NotAnAnswer, IsPassedOverAndNamedWhenNothingElseCame) {
  std::optional<NtpPacket> previous;
  FakeNtpServer server(
      [&](const NtpPacket& request, int, NtpTimestamp received) {
        std::vector<FakeReply> replies;
        if (auto bytes = GetParam().reply(request, previous, received)) replies.push_back({*bytes});
        previous = request;
        return replies;
      },
      &network_);
  settings_.exchanges = 2;
  settings_.reply_wait = 0.2;
  settings_.max_delay = 0.2;
  const ServerOutcome outcome = ask_one(server);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal, GetParam().refusal);
  EXPECT_EQ(server.requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NotAnAnswer,
    ::testing::Values(
        NotAnAnswerCase{"Short",
                        [](const NtpPacket& request, const auto&, NtpTimestamp received) {
                          return std::optional(
                              encode_ntp_packet(FakeNtpServer::reply_to(request, received)).substr(0, 40));
                        },
                        "no usable answer: a reply of 40 bytes, too short for an NTP packet"},
        NotAnAnswerCase{"OtherOrigin",
                        [](const NtpPacket& request, const auto&, NtpTimestamp received) {
                          NtpPacket p = FakeNtpServer::reply_to(request, received);
                          p.origin = received;  // what a server that ignores the request might send
                          return std::optional(encode_ntp_packet(p));
                        },
                        "no usable answer: a reply whose origin timestamp is not the one sent"},
        // Each request's answer comes only after the next request went out.
        NotAnAnswerCase{"Late",
                        [](const NtpPacket&, const std::optional<NtpPacket>& previous, NtpTimestamp received) {
                          if (!previous) return std::optional<std::string>();
                          return std::optional(encode_ntp_packet(FakeNtpServer::reply_to(*previous, received)));
                        },
                        "no usable answer: a late reply, to an earlier request"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SntpClient, NoAnswer) {
  settings_.exchanges = 2;
  settings_.reply_wait = 0.2;
  settings_.max_delay = 0.2;

  // A server that keeps silent.
  FakeNtpServer silent([](const NtpPacket&, int, NtpTimestamp) { return std::vector<FakeReply>{}; }, &network_);
  ServerOutcome outcome = ask_one(silent);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal, "no answer within 0.200 s to any of 2 requests");

  // Nobody at that port: the host says so at once, and the address is not asked again.
  outcome = ask({{"127.0.0.1", closed_udp_port()}}).at(0);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.refusal, "no answer: nothing listens at that port (connection refused)");
  EXPECT_EQ(outcome.requests, 1);

  // A name that does not resolve (the top-level domain "invalid" never does).
  outcome = ask({{"no-such-server.invalid", 123}}).at(0);
  EXPECT_FALSE(outcome.best);
  EXPECT_EQ(outcome.name, "no-such-server.invalid");
  EXPECT_EQ(outcome.refusal.rfind("the name does not resolve (", 0), 0u) << outcome.refusal;
}

// The bounds a result must keep: the round-trip delay, and the root distance (half the delay and
// the server's own distance from its reference).
TEST_F(SntpClient, TheDelayAndTheRootDistanceAreBounded) {
  const struct {
    const char* name;
    double held;
    uint32_t root_delay, root_dispersion;  // 16.16 seconds
    double max_distance;
    const char* refusal;  // empty: a result, its error bound at least the root distance
  } cases[] = {
      {"a delay above the bound", 0.15, 0, 0, 3, "the smallest round-trip delay, 0.1"},
      {"root delay 8 s, dispersion 10 s", 0, 8 << 16, 10 << 16, 3,
       "the smallest root distance, 14.000 s, is more than the 3.000 s allowed"},
      {"2.9 s from the reference", 0, 0, 0x2e666, 3, ""},
      {"14 s allowed", 0, 8 << 16, 10 << 16, 15, ""},
  };
  settings_.exchanges = 2;
  settings_.max_delay = 0.1;
  for (const auto& c : cases) {
    FakeNtpServer server(
        [&](const NtpPacket& request, int, NtpTimestamp received) {
          NtpPacket p = FakeNtpServer::reply_to(request, received);
          p.root_delay = c.root_delay;
          p.root_dispersion = c.root_dispersion;
          return one(p, c.held);
        },
        &network_);
    settings_.max_distance = c.max_distance;
    const ServerOutcome outcome = ask_one(server);
    EXPECT_EQ(outcome.answers, 2) << c.name;
    if (*c.refusal == '\0') {
      ASSERT_TRUE(outcome.best) << c.name << ": " << outcome.refusal;
      const double server_distance = ntp_short_seconds(c.root_delay) / 2 + ntp_short_seconds(c.root_dispersion);
      EXPECT_EQ(outcome.best->root_distance, server_distance) << c.name;
      EXPECT_GT(error_bound(*outcome.best), server_distance) << c.name;
    } else {
      EXPECT_FALSE(outcome.best) << c.name;
      EXPECT_EQ(outcome.refusal.rfind(c.refusal, 0), 0u) << c.name << ": " << outcome.refusal;
    }
  }
}

// What a reply to the request sent says, field by field.
TEST(CheckNtpReply, WhatACarefulClientRefuses) {
  using Verdict = ReplyCheck::Verdict;
  const NtpTimestamp sent = 0x1234567890abcdef, sent_before = 0x1111;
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
      {"never synchronised: no reference time", [](NtpPacket& p) { p.reference = 0; }, Verdict::kUsable, ""},
      {"origin", [](NtpPacket& p) { p.origin = 0; }, Verdict::kNotAnAnswer,
       "a reply whose origin timestamp is not the one sent"},
      {"late", [&](NtpPacket& p) { p.origin = sent_before; }, Verdict::kNotAnAnswer,
       "a late reply, to an earlier request"},
      {"version 2", [](NtpPacket& p) { p.version = 2; }, Verdict::kRefused,
       "the reply is of NTP version 2, not 3 or 4"},
      {"version 5", [](NtpPacket& p) { p.version = 5; }, Verdict::kRefused,
       "the reply is of NTP version 5, not 3 or 4"},
      {"mode symmetric", [](NtpPacket& p) { p.mode = 1; }, Verdict::kRefused,
       "the reply is in mode 1, not a server's (4)"},
      {"mode broadcast", [](NtpPacket& p) { p.mode = 5; }, Verdict::kRefused,
       "the reply is in mode 5, not a server's (4)"},
      {"kiss DENY", [](NtpPacket& p) { p.stratum = 0, p.leap = 3, p.reference_id = kDeny; }, Verdict::kStop,
       "the server sent a kiss-o'-death, code DENY (access denied)"},
      {"kiss RATE without leap 3", [](NtpPacket& p) { p.stratum = 0, p.reference_id = kRate; }, Verdict::kStop,
       "the server sent a kiss-o'-death, code RATE (asked too often)"},
      {"stratum 0 of another code", [](NtpPacket& p) { p.stratum = 0, p.reference_id = kInit; }, Verdict::kRefused,
       "the server's clock is not synchronised (stratum 0, code INIT)"},
      {"stratum 0, no code", [](NtpPacket& p) { p.stratum = 0, p.leap = 3, p.reference_id = 0; }, Verdict::kRefused,
       "the server's clock is not synchronised (stratum 0, leap indicator 3)"},
      {"leap 3", [](NtpPacket& p) { p.leap = 3; }, Verdict::kRefused,
       "the server's clock is not synchronised (leap indicator 3)"},
      {"stratum 16", [](NtpPacket& p) { p.stratum = 16; }, Verdict::kRefused,
       "the server is at stratum 16, not synchronised to a reference"},
      {"no transmit time", [](NtpPacket& p) { p.transmit = 0; }, Verdict::kRefused,
       "the reply carries no receive or transmit time"},
      {"transmit before receive", [](NtpPacket& p) { p.transmit = p.receive - 1; }, Verdict::kRefused,
       "the server's transmit time lies before its receive time"},
      {"reference after transmit", [](NtpPacket& p) { p.reference = p.transmit + 1; }, Verdict::kRefused,
       "the server's reference time lies after its transmit time"},
  };
  for (const auto& c : cases) {
    NtpPacket p = FakeNtpServer::reply_to(request, t);
    c.change(p);
    const ReplyCheck check = check_ntp_reply(encode_ntp_packet(p), sent, {sent_before});
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    EXPECT_EQ(check.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace tks

#include "tools/acts_modem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace tks {
namespace {

// 1996-11-05 14:05:00 UTC, in seconds since 1970.
constexpr double kStart = 847202700.0;

// The caller's end of the line, on a clock of the test's own: it plays the modem's schedule
// step by step, keeps every character with the moment it arrived, and writes at set moments
// (an echo after its reaction time, the commands of the test).
class Caller {
 public:
  struct Arrival {
    double at;
    char c;
  };
  // A line as the caller sees it: the text up to a marker, and when the marker arrived.
  struct MarkerLine {
    std::string text;
    char marker;
    double at;
  };

  explicit Caller(ActsSettings settings = {}, int bits_per_second = 1200)
      : modem(settings, [this](const std::string& line) { log.push_back(line); }), speed(bits_per_second) {
    modem.caller_arrived(now);
  }

  void write(const std::string& bytes) { modem.receive(bytes, now, speed); }
  void write_at(double at, const std::string& bytes) { pending.emplace(at, bytes); }

  // Plays everything due before `until`; each marker is echoed `echo_after` seconds after it
  // arrived (never, when negative).
  void play_until(double until) {
    for (;;) {
      const double next_write = pending.empty() ? INFINITY : pending.begin()->first;
      const double next = std::min(modem.next_event(), next_write);
      if (next > until) break;
      now = std::max(now, next);
      if (next_write <= now) {
        modem.receive(pending.begin()->second, now, speed);
        pending.erase(pending.begin());
        continue;
      }
      for (const char c : modem.run_until(now)) {
        arrived.push_back({now, c});
        if ((c == '*' || c == '#') && modem.online() && echo_after >= 0 && markers++ % echo_every == 0) {
          write_at(now + echo_after, std::string(1, c) + "\r");
        }
      }
    }
    now = until;
  }
  void play(double seconds) { play_until(now + seconds); }

  std::string text() const {
    std::string all;
    for (const Arrival& a : arrived) all += a.c;
    return all;
  }
  std::vector<MarkerLine> marker_lines() const {
    std::vector<MarkerLine> lines;
    std::string line;
    for (const Arrival& a : arrived) {
      if (a.c == '*' || a.c == '#') {
        lines.push_back({line.substr(line.size() >= 50 ? line.size() - 50 : 0), a.c, a.at});
        line.clear();
      } else if (a.c != '\r' && a.c != '\n') {
        line += a.c;
      } else {
        line.clear();
      }
    }
    return lines;
  }
  // The shortest time between two characters: never less than a character's time on the line.
  double closest_characters() const {
    double closest = INFINITY;
    for (size_t i = 1; i < arrived.size(); ++i) closest = std::min(closest, arrived[i].at - arrived[i - 1].at);
    return closest;
  }
  bool logged(const std::string& part) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  double now = kStart;
  ActsModem modem;
  int speed;
  double echo_after = 0.0;
  int echo_every = 1;  // 2: every other marker
  int markers = 0;
  std::vector<Arrival> arrived;
  std::multimap<double, std::string> pending;
  std::vector<std::string> log;
};

// The UTC second a time-code line names, from its time field (the day is the test's).
double named_second(const std::string& line) {
  const int h = std::stoi(line.substr(15, 2)), m = std::stoi(line.substr(18, 2)), s = std::stoi(line.substr(21, 2));
  return std::floor(kStart / 86400.0) * 86400.0 + h * 3600 + m * 60 + s;
}

double advance_ms(const std::string& line) { return std::stod(line.substr(33, 5)); }

ActsSettings with_fault(ActsFault fault) {
  ActsSettings settings;
  settings.fault = fault;
  return settings;
}

ActsSettings with_delay(double seconds) {
  ActsSettings settings;
  settings.line_delay = seconds;
  return settings;
}

// Dials and plays the call for `seconds`.
void call(Caller& caller, double seconds) {
  caller.write("ATZX3\r");
  caller.play(3.0);
  caller.write("ATDT1-303-494-4774\r");
  caller.play(seconds);
}

TEST(ActsModem, CommandModeEchoesAndAnswersEachLine) {
  struct Case {
    const char* typed;
    const char* answer;
    double after;  // from the carriage return to the answer's first character
  };
  const Case cases[] = {
      {"ATZX3\r", "\r\nOK\r\n", 0.2},  // a reset takes a moment
      {"AT&D2\r", "\r\nOK\r\n", 0.05},
      {"ATQ?\r", "\r\nERROR\r\n", 0.05},
      {"hello\r", "", 0.0},  // no command: only the echo
  };
  for (const Case& c : cases) {
    Caller caller;
    caller.write(c.typed);
    caller.play(1.0);
    const std::string typed = c.typed;
    EXPECT_EQ(caller.text(), typed + c.answer) << c.typed;
    if (*c.answer) {
      EXPECT_NEAR(caller.arrived[typed.size()].at - kStart, c.after, 1e-6) << c.typed;
    }
    // One character after the other at 1200 bit/s.
    EXPECT_GE(caller.closest_characters(), 1.0 / 120 - 1e-6) << c.typed;
  }
}

TEST(ActsModem, DialFaultsAnswerWithTheirResultWords) {
  struct Case {
    ActsFault fault;
    const char* word;
  };
  for (const Case& c : {Case{ActsFault::kBusy, "BUSY"}, Case{ActsFault::kNoCarrier, "NO CARRIER"},
                        Case{ActsFault::kNoDialtone, "NO DIALTONE"}, Case{ActsFault::kNoAnswer, "NO ANSWER"}}) {
    Caller caller(with_fault(c.fault));
    caller.write("ATDT123\r");
    caller.play(10.0);
    EXPECT_EQ(caller.text(), std::string("ATDT123\r\r\n") + c.word + "\r\n") << c.word;
    EXPECT_FALSE(caller.modem.online()) << c.word;
  }
  Caller error(with_fault(ActsFault::kError));
  call(error, 5.0);
  EXPECT_EQ(error.text(), "ATZX3\r\r\nERROR\r\nATDT1-303-494-4774\r\r\nERROR\r\n");
}

TEST(ActsModem, AConnectionBringsTheGreetingThenALineASecondAtTheDefaultAdvance) {
  Caller caller;
  caller.echo_after = -1;  // a caller that does not echo
  call(caller, 12.0);
  const std::string text = caller.text();
  ASSERT_NE(text.find("\r\nCONNECT 1200\r\n"), std::string::npos);
  EXPECT_NE(text.find(acts_header()), std::string::npos);
  const std::vector<Caller::MarkerLine> lines = caller.marker_lines();
  ASSERT_GE(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].marker, '*') << i;
    EXPECT_EQ(advance_ms(lines[i].text), 45.0) << i;
    if (i > 0) {
      EXPECT_EQ(named_second(lines[i].text) - named_second(lines[i - 1].text), 1.0) << i;
    }
    // Sent 45 ms early over a line of 30 ms: 15 ms before the second it names.
    EXPECT_NEAR(lines[i].at - named_second(lines[i].text), -0.015, 1e-6) << i;
  }
  EXPECT_GE(caller.closest_characters(), 1.0 / 120 - 1e-6);
}

TEST(ActsModem, EchoedMarkersTurnToHashAdvancedByTheMeasuredDelay) {
  struct Case {
    double delay, reaction;  // the line's one way, the caller's time to echo
    int speed;
    size_t first_hash;  // the first line with "#", from 0
  };
  // Three echoes are back before the fifth line's text goes out, not before the fourth's, unless
  // the line has no delay to speak of (the echo is back before the line end has gone out).
  for (const Case& c : {Case{0.030, 0.0, 1200, 4}, Case{0.030, 0.010, 2400, 4}, Case{0.0, 0.002, 1200, 3},
                        Case{0.200, 0.004, 1200, 4}, Case{0.400, 0.0, 1200, 4}}) {
    Caller caller(with_delay(c.delay), c.speed);
    caller.echo_after = c.reaction;
    call(caller, 14.0);
    const std::vector<Caller::MarkerLine> lines = caller.marker_lines();
    ASSERT_GE(lines.size(), 10u);
    for (size_t i = 0; i < c.first_hash; ++i) ASSERT_EQ(lines[i].marker, '*') << c.delay << " line " << i;
    for (size_t i = c.first_hash; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].marker, '#') << c.delay << " line " << i;
      // Half the round trip: the line's delay and half the caller's reaction, so the marker
      // arrives that half reaction early.
      const double advance = c.delay + c.reaction / 2;
      EXPECT_NEAR(advance_ms(lines[i].text), advance * 1000.0, 0.051) << c.delay << " line " << i;
      EXPECT_NEAR(lines[i].at - named_second(lines[i].text), -c.reaction / 2, 1e-6) << c.delay << " line " << i;
    }
  }
}

TEST(ActsModem, EchoesMissingFromTheRunOrLostLeaveTheDefaultAdvance) {
  Caller late;
  late.echo_every = 2;  // never three in a row
  call(late, 14.0);
  Caller lost(with_fault(ActsFault::kLostEcho));
  call(lost, 14.0);
  for (const Caller* caller : {&late, &lost}) {
    const std::vector<Caller::MarkerLine> lines = caller->marker_lines();
    ASSERT_GE(lines.size(), 10u);
    for (const Caller::MarkerLine& line : lines) {
      EXPECT_EQ(line.marker, '*');
      EXPECT_EQ(advance_ms(line.text), 45.0);
    }
  }
}

TEST(ActsModem, AMarkerThatCannotFollowItsTextOnTimeLeavesItsSecondOut) {
  // At 600 bit/s a line's text takes 0.83 s; the switch from 45 to 200 ms leaves it no room.
  Caller caller(with_delay(0.200), 600);
  call(caller, 16.0);
  const std::vector<Caller::MarkerLine> lines = caller.marker_lines();
  ASSERT_GE(lines.size(), 10u);
  int skipped = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double advance = advance_ms(lines[i].text) / 1000.0;
    EXPECT_NEAR(lines[i].at - named_second(lines[i].text), 0.200 - advance, 1e-6) << i;
    if (i > 0) {
      const double step = named_second(lines[i].text) - named_second(lines[i - 1].text);
      EXPECT_TRUE(step == 1.0 || step == 2.0) << i;
      skipped += step == 2.0;
    }
  }
  EXPECT_EQ(skipped, 1);
  EXPECT_GE(caller.closest_characters(), 1.0 / 60 - 1e-6);
}

TEST(ActsModem, ALineTooSlowForTheTimeCodeGetsNoCarrier) {
  Caller slow({}, 300);
  call(slow, 5.0);
  EXPECT_EQ(slow.text().substr(slow.text().size() - 14), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(slow.modem.online());
  EXPECT_TRUE(slow.logged("no call at 300 bit/s"));
  Caller just({}, 600);
  call(just, 5.0);
  EXPECT_NE(just.text().find("CONNECT 600"), std::string::npos);
}

TEST(ActsModem, TheCallEndsAtPercentOrAfterFortySeconds) {
  Caller caller;
  call(caller, 6.0);
  ASSERT_TRUE(caller.modem.online());
  caller.write("%\r");
  caller.play(1.0);
  EXPECT_FALSE(caller.modem.online());
  EXPECT_TRUE(caller.logged("the caller ended the call"));
  EXPECT_EQ(caller.text().substr(caller.text().size() - 14), "\r\nNO CARRIER\r\n");
  // Back in command mode.
  caller.write("AT\r");
  caller.play(1.0);
  EXPECT_EQ(caller.text().substr(caller.text().size() - 9), "AT\r\r\nOK\r\n");

  Caller long_call;
  call(long_call, 60.0);
  EXPECT_FALSE(long_call.modem.online());
  EXPECT_TRUE(long_call.logged("40 seconds"));
  const std::vector<Caller::MarkerLine> lines = long_call.marker_lines();
  EXPECT_LE(lines.back().at, kStart + 3.0 + kConnectDelay + kCallLength);
}

TEST(ActsModem, LineFaultsAfterFourLines) {
  Caller hangup(with_fault(ActsFault::kHangup));
  call(hangup, 12.0);
  EXPECT_EQ(hangup.marker_lines().size(), 4u);
  EXPECT_EQ(hangup.text().substr(hangup.text().size() - 14), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(hangup.modem.take_line_lost());

  Caller drop(with_fault(ActsFault::kDrop));
  call(drop, 12.0);
  EXPECT_EQ(drop.marker_lines().size(), 4u);
  EXPECT_EQ(drop.text().find("NO CARRIER"), std::string::npos);
  EXPECT_TRUE(drop.modem.take_line_lost());
  EXPECT_FALSE(drop.modem.take_line_lost());
}

TEST(ActsModem, ServiceFaultsThatSendNoTimeCode) {
  Caller silent(with_fault(ActsFault::kSilent));
  call(silent, 60.0);
  EXPECT_EQ(silent.text().substr(silent.text().size() - 16), "\r\nCONNECT 1200\r\n");
  EXPECT_TRUE(silent.modem.online());  // it never hangs up: the caller's limit ends the call

  Caller endless(with_fault(ActsFault::kEndless));
  call(endless, 20.0);
  const std::string text = endless.text();
  const std::string after = text.substr(text.find("OTM\r\n") + 5);
  EXPECT_GT(after.size(), 15u * 100);  // the line kept full
  EXPECT_EQ(after.find_first_of("*#\r"), std::string::npos);
}

TEST(ActsModem, GarbageComesBeforeTheTimeCode) {
  Caller caller(with_fault(ActsFault::kGarbage));
  call(caller, 20.0);
  const std::string text = caller.text();
  const size_t header_end = text.find("OTM\r\n") + 5;
  const size_t first_line = text.find(" UTC(NIST) ");
  const std::string garbage = text.substr(header_end, first_line - header_end);
  EXPECT_NE(garbage.find(std::string(100, '\0')), std::string::npos);
  EXPECT_NE(garbage.find(std::string(300, 'Z')), std::string::npos);
  EXPECT_EQ(garbage.find_first_of("*#"), std::string::npos);
  EXPECT_GE(caller.marker_lines().size(), 5u);
}

TEST(ActsModem, ALeapSecondDuringACall) {
  Caller caller;
  caller.now = 915148780.0;  // 1998-12-31 23:59:40 UTC
  caller.modem.caller_arrived(caller.now);
  call(caller, 20.0);
  const std::vector<Caller::MarkerLine> lines = caller.marker_lines();
  std::vector<std::string> times;
  for (size_t i = 0; i < lines.size(); ++i) {
    times.push_back(lines[i].text.substr(15, 8));
    // The markers keep coming once a second: after the leap the service names each second one
    // less than a clock that knows no leap seconds counts.
    // (15 ms more where the advance changes.)
    if (i > 0) {
      EXPECT_NEAR(lines[i].at - lines[i - 1].at, 1.0, 0.016) << i;
    }
  }
  const auto leap = std::find(times.begin(), times.end(), "23:59:60");
  ASSERT_NE(leap, times.end());
  EXPECT_EQ(*(leap - 1), "23:59:59");
  EXPECT_EQ(*(leap + 1), "00:00:00");
  const size_t after = static_cast<size_t>(leap - times.begin()) + 1;
  EXPECT_NEAR(lines[after].at - 915148800.0, lines[after].marker == '#' ? 1.0 : 0.985, 1e-6);
}

TEST(ActsModem, TheY2kFaultCrossesIntoTheYear2000DuringTheCall) {
  Caller caller(with_fault(ActsFault::kY2k));
  call(caller, 14.0);
  const std::vector<Caller::MarkerLine> lines = caller.marker_lines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines.front().text.substr(0, 23), "51543 99-12-31 23:59:55");
  EXPECT_EQ(lines[9].text.substr(0, 23), "51544 00-01-01 00:00:04");
}

}  // namespace
}  // namespace tks

#include "modem/modem_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>

#include "modem/test_accessory.h"
#include "modem/time_code.h"
#include "platform/utc_correction.h"

namespace tks {
namespace {

// The PC: 1996-11-05 09:04:53 U.S. Eastern standard time (14:04:53 UTC) when the service
// answers (its clock stands still until then), its clock 2.5 s slow.
SimNewOptions eastern_pc() {
  SimNewOptions o;
  o.zone_hours = -5;
  o.at_local = sim_local_seconds(1996, 11, 5, 9, 4, 53, 0);
  o.dos_offset = -2.5;
  return o;
}

// The time-code line of the second `offset` seconds from 14:05:03 UTC, without its marker.
std::string time_code(int offset) {
  const int s = 14 * 3600 + 5 * 60 + 3 + offset;
  char text[64];
  std::snprintf(text, sizeof text, "50392 96-11-05 %02d:%02d:%02d 00 0 +.1 045.0 UTC(NIST) ", s / 3600, s / 60 % 60,
                s % 60);
  return text;
}

constexpr int kOldMarker = 7;
constexpr double kOldCorrection = 1.25;

class ModemSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.make_data_file([](DataFileImage& image) {
      image.set_integer(record::kAccessoryMarker, kOldMarker);
      image.set_float(record::kTimeServiceCorrection, kOldCorrection);
    });
    load_accessory_data(t.a());
    set_default_settings(t.a());
    t.a().clock_mode = -1.0;
    t.a().time_zone_hours = -5.0;
    t.screen.locate(19, 1);  // where the setup window leaves the cursor
  }

  // A Hayes modem that echoes its commands and answers OK, CONNECT after dialling, and then
  // `after_connect` (the service) from the moment of the connection on.
  void modem(const std::function<void(FakeLine&, double connected)>& after_connect, const char* dial_answer = "CONNECT 1200") {
    t.line.on_write = [after_connect, dial_answer](FakeLine& l, const std::string& w) {
      if (w.rfind("ATD", 0) == 0) {
        l.arrive(l.now + 0.05, w + "\r\n" + dial_answer + "\r\n");
        if (after_connect) after_connect(l, l.now + 0.05);
      } else if (w.rfind("AT", 0) == 0) {
        l.arrive(l.now + 0.05, w + "\r\nOK\r\n");
      }
    };
  }

  // The time service over a line of 30 ms each way: a header, then a line a second from
  // 14:04:54, each marker naming the PC's true time at its arrival (the PC's clock runs with the
  // line from the connection on), so that the tenth names 14:05:03. The first four markers,
  // sent 45 ms early, arrive 15 ms before their second; from the fifth, once three echoes have
  // measured the line, "#" arrives on the second.
  static void service(FakeLine& l, double connected) {
    l.pc_follows_from = connected;
    l.arrive(connected + 0.5, "\r\nNational Institute of Standards and Technology\r\nTelephone Time Service\r\n\r\n");
    for (int i = 0; i < 15; ++i) {
      const bool corrected = i >= 4;
      l.arrive(connected + 1.0 + i - (corrected ? 0.0 : 0.015), time_code(i - 9) + (corrected ? "#" : "*") + "\r\n");
    }
  }

  // Runs the call; true when it returned (a successful call), false when it ended the program.
  bool call() {
    try {
      call_time_service(t.a());
      return true;
    } catch (const AccessoryEnd&) {
      return false;
    }
  }

  std::vector<std::string> written() const {
    std::vector<std::string> all;
    for (const FakeLine::Written& w : t.line.written) all.push_back(w.bytes);
    return all;
  }

  void expect_communications_error(const std::string& line, const std::string& number) {
    // The handler's last line end, in row 25, moved the screen up one row.
    EXPECT_EQ(t.row(9).substr(0, 2 + line.size()), "  " + line);
    EXPECT_EQ(t.row(9).substr(2 + line.size()), std::string(78 - line.size(), ' '));
    EXPECT_EQ(t.trimmed_row(10), "  Communications error - check the phone line, modem or");
    EXPECT_EQ(t.trimmed_row(11), "                         the COM port settings.");
    EXPECT_EQ(t.trimmed_row(12), "                         Error #:  " + number);
    for (int r : {1, 8, 13, 24}) EXPECT_EQ(t.trimmed_row(r), "") << r;
    const DataFileImage file = t.data_file();
    EXPECT_EQ(file.get_float(record::kTimeServiceCorrection), kNoCorrection);
    EXPECT_EQ(file.get_integer(record::kAccessoryMarker), kOldMarker);
    EXPECT_EQ(file.get_text(record::kSerialPort), "COM2:   ");
  }

  void expect_time_limit_end() {
    EXPECT_EQ(t.trimmed_row(10), "    TKSMODEM could not finish in the allocated amount of time.:");
    for (int r = 1; r <= 25; ++r) {
      if (r != 10) {
        EXPECT_EQ(t.trimmed_row(r), "") << r;
      }
    }
    // Nothing saved after the load: the mark stays, the old correction too.
    const DataFileImage file = t.data_file();
    EXPECT_EQ(file.get_integer(record::kAccessoryMarker), 100 + kOldMarker);
    EXPECT_EQ(file.get_float(record::kTimeServiceCorrection), kOldCorrection);
    EXPECT_TRUE(t.line.closed);
  }

  TestAccessory t{eastern_pc()};
};

TEST_F(ModemSessionTest, SuccessfulCallEchoesTenMarkersAndMeasuresTheClock) {
  modem(service);
  int echoes = 0;
  bool shown_before_echo = false;
  const auto answer = t.line.on_write;
  t.line.on_write = [&](FakeLine& l, const std::string& w) {
    answer(l, w);
    if (w == "*\r" || w == "#\r") {
      // The marker goes back before its line is shown.
      const std::string shown = "  " + time_code(echoes - 9);
      for (int r = 1; r <= 25; ++r) shown_before_echo |= t.row(r).rfind(shown, 0) == 0;
      ++echoes;
    }
  };
  ASSERT_TRUE(call());
  EXPECT_FALSE(shown_before_echo);
  EXPECT_EQ(t.line.open_text, "COM2: 1200,N,8,1");
  const std::vector<std::string> expected = {
      "ATZX3\r", "ATDT1-303-494-4774\r", "*\r", "*\r", "*\r", "*\r", "#\r", "#\r", "#\r", "#\r", "#\r", "#\r", "%\r"};
  EXPECT_EQ(written(), expected);
  // The dial command three seconds after the initialization.
  EXPECT_DOUBLE_EQ(t.line.written[1].at - t.line.written[0].at, 3.0);
  EXPECT_TRUE(t.line.closed);
  // Nothing after the tenth marker line was read.
  ASSERT_FALSE(t.line.incoming.empty());
  EXPECT_EQ(t.line.incoming.front().bytes, "\r\n");

  EXPECT_NEAR(t.a().time_service_correction, 2.5, 0.056);
  EXPECT_EQ(t.trimmed_row(25), "");
  EXPECT_EQ(t.row(24).substr(0, 44), "   Adjustment stored for use by TICKSMITH:  ");
  EXPECT_EQ(t.trimmed_row(23), "   System clock has been compared to the time standard.");
  EXPECT_EQ(t.trimmed_row(22), "");
  EXPECT_EQ(t.trimmed_row(21), "  " + time_code(0) + "#");
  EXPECT_EQ(t.trimmed_row(20), "  " + time_code(-1) + "#");
  // The call does not save; the accessory does after it returns.
  EXPECT_EQ(t.data_file().get_float(record::kTimeServiceCorrection), kOldCorrection);
}

// Each marker line's time is that of its marker's arrival: what the PC's clock does after the
// tenth (the "%" draining from the port, a close that waits for it) is no part of the correction,
// and a marker taken from the port late (the machine busy when it came in) does not move it.
struct MarkerTiming {
  const char* what;
  double before_tenth;  // seconds the accessory is busy after the ninth marker
  double drain;         // while "%" is written
  double close;         // while the port is closed
};

void PrintTo(const MarkerTiming& c, std::ostream* out) { *out << c.what; }

class MarkerTimingTest : public ModemSessionTest, public ::testing::WithParamInterface<MarkerTiming> {};

TEST_P(MarkerTimingTest, EachMarkerIsTimedOnArrival) {
  const MarkerTiming& c = GetParam();
  modem(service);
  const auto answer = t.line.on_write;
  int echoes = 0;
  t.line.on_write = [&](FakeLine& l, const std::string& w) {
    answer(l, w);
    if ((w == "*\r" || w == "#\r") && ++echoes == 9) l.pass(c.before_tenth);
    if (w == "%\r") l.pass(c.drain);
  };
  t.line.on_close = [&] { t.line.pass(c.close); };
  ASSERT_TRUE(call());
  // The PC is 2.5 s slow; the median of the six corrected markers' readings, each the middle of
  // its tick, lies well within half a tick of that.
  EXPECT_NEAR(t.a().time_service_correction, 2.5, 0.5 / kTicksPerSecond);
}

INSTANTIATE_TEST_SUITE_P(Calls, MarkerTimingTest,
                         ::testing::Values(MarkerTiming{"Prompt", 0, 0, 0},
                                           MarkerTiming{"SlowDrain", 0, 0.033, 0},  // "#\r%\r" at 1200 bit/s
                                           MarkerTiming{"SlowClose", 0, 0, 0.5},
                                           MarkerTiming{"TenthMarkerTakenLate", 0.3, 0, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

TEST_F(ModemSessionTest, TheFirstTwoLinesTakeThePlaceOfTheBareBars) {
  modem(service);
  std::vector<std::string> rows_at_third_echo;
  const auto answer = t.line.on_write;
  int echoes = 0;
  t.line.on_write = [&](FakeLine& l, const std::string& w) {
    answer(l, w);
    if ((w == "*\r" || w == "#\r") && ++echoes == 3) {
      for (int r = 21; r <= 25; ++r) rows_at_third_echo.push_back(t.trimmed_row(r));
    }
  };
  ASSERT_TRUE(call());
  const std::vector<std::string> expected = {
      "  |     |        |        |  | |   |     |         |  * = default advance",
      "  |     |        |        |  | |   |     |         |  # = corrected advance",
      "  " + time_code(-9) + "*",
      "  " + time_code(-8) + "*",
      "",
  };
  EXPECT_EQ(rows_at_third_echo, expected);
  // Each bar stands where its field begins.
  const std::string line = "  " + time_code(-9) + "*";
  EXPECT_EQ(line.size(), 52u);
  EXPECT_EQ(line.substr(51), "*");
}

// What the terminal shows, not only what the screen holds: the introduction and the legend while
// the port is opened and the modem settles, the tenth marker line before the hang-up.
TEST_F(ModemSessionTest, EachPartOfTheScreenIsShownWhenItIsPrinted) {
  RecordingTerminal terminal;
  t.console.attach(t.keys, &terminal);
  const std::string introduction = "     TICKSMITH by Modem is now dialing the NIST Automatic";
  const std::string legend = "  |     |        |        |  | |   |     |         |  # = corrected advance";
  struct Moment {
    bool introduction = false, legend = false, tenth_line = false, all_shown = false;
  };
  auto moment = [&] {
    Moment m;
    m.introduction = terminal.shows_row(introduction);
    m.legend = terminal.shows_row(legend);
    m.tenth_line = terminal.shows_row("  " + time_code(0) + "#");
    m.all_shown = true;
    for (int r = 1; r <= kScreenRows; ++r) m.all_shown &= terminal.rows[static_cast<size_t>(r)] == t.row(r);
    return m;
  };
  Moment at_open, while_settling, at_hang_up;
  const SerialOpener open = t.a().open_port;
  t.a().open_port = [&](std::string_view text) {
    at_open = moment();
    return open(text);
  };
  const auto sleep = t.a().timing.sleep;
  t.a().timing.sleep = [&](double seconds) {
    while_settling = moment();
    sleep(seconds);
  };
  modem(service);
  const auto answer = t.line.on_write;
  t.line.on_write = [&](FakeLine& l, const std::string& w) {
    answer(l, w);
    if (w == "%\r") at_hang_up = moment();
  };
  ASSERT_TRUE(call());
  for (const auto& [name, m] :
       {std::pair{"at the port's opening", at_open}, {"while the modem settles", while_settling}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(m.introduction);
    EXPECT_TRUE(m.legend);
    EXPECT_TRUE(m.all_shown);
  }
  EXPECT_TRUE(at_hang_up.tenth_line);
  EXPECT_TRUE(at_hang_up.all_shown);
}

TEST_F(ModemSessionTest, SettingsAreUsedWithoutTheBlanksAroundThem) {
  t.a().modem_settings.set(setting::kSerialPort, "  COM1:  ");
  t.a().modem_settings.set(setting::kModemSpeed, " 2400");
  t.a().modem_settings.set(setting::kInitString, "  AT&F ");
  t.a().modem_settings.set(setting::kDialMethod, " P ");
  t.a().modem_settings.set(setting::kServiceNumber, "  555 0100 ");
  modem(service);
  ASSERT_TRUE(call());
  EXPECT_EQ(t.line.open_text, "COM1: 2400,N,8,1");
  EXPECT_EQ(written()[0], "AT&F\r");
  EXPECT_EQ(written()[1], "ATDP555 0100\r");
}

TEST_F(ModemSessionTest, AnEmptyDialMethodDialsWithATDAlone) {
  t.a().modem_settings.set(setting::kDialMethod, "");
  modem(service);
  ASSERT_TRUE(call());
  EXPECT_EQ(written()[1], "ATD1-303-494-4774\r");
}

TEST_F(ModemSessionTest, ResultWordsEndTheCallWithErrorZero) {
  for (const char* word : {"BUSY", "NO CARRIER", "NO DIALTONE", "NO ANSWER"}) {
    SetUp();
    t.line = FakeLine{};
    modem(nullptr, word);
    EXPECT_FALSE(call()) << word;
    expect_communications_error(word, "0");
    EXPECT_TRUE(t.line.closed);
    EXPECT_EQ(written().size(), 2u) << word;  // neither an echo nor "%"
  }
}

TEST_F(ModemSessionTest, ErrorAnsweringTheInitializationEndsTheCall) {
  t.line.on_write = [](FakeLine& l, const std::string& w) {
    if (w == "ATZX3\r") l.arrive(l.now + 0.05, "ATZX3\r\r\nERROR\r\n");
  };
  EXPECT_FALSE(call());
  expect_communications_error("ERROR", "0");
}

TEST_F(ModemSessionTest, ResultWordsWithMoreTextOrInSmallLettersAreIgnored) {
  modem([](FakeLine& l, double connected) {
    l.arrive(connected + 0.2, "BUSY NOW\r\nbusy\r\n NO CARRIER\r\n");
    service(l, connected);
  });
  EXPECT_TRUE(call());
  EXPECT_NEAR(t.a().time_service_correction, 2.5, 0.056);
}

TEST_F(ModemSessionTest, APortThatCannotBeOpenedIsACommunicationsError) {
  t.line.open_error = SerialError(kErrorDeviceUnavailable, "/dev/ttyS1: No such file or directory");
  EXPECT_FALSE(call());
  expect_communications_error("", "68");
  EXPECT_EQ(t.a().failure_detail, "/dev/ttyS1: No such file or directory");
}

TEST_F(ModemSessionTest, ALostLineIsACommunicationsErrorShowingTheUnfinishedLine) {
  modem([](FakeLine& l, double connected) {
    service(l, connected);
    l.incoming.erase(l.incoming.begin() + 6, l.incoming.end());  // three whole lines ...
    l.arrive(connected + 4.0, "50392 96-11");                    // ... and the start of one
    l.lost_at = connected + 4.5;
  });
  EXPECT_FALSE(call());
  expect_communications_error("50392 96-11", "57");
  EXPECT_EQ(written().size(), 5u);  // three echoes, no "%"
}

TEST_F(ModemSessionTest, ASilentServiceRunsIntoTheTimeLimit) {
  modem(nullptr);
  EXPECT_FALSE(call());
  expect_time_limit_end();
  // Sixty seconds after the port was opened, and the message stood three seconds.
  EXPECT_GE(t.line.now, t.line.written[0].at + 60.0 + 3.0);
  EXPECT_LT(t.line.now, t.line.written[0].at + 60.0 + 3.0 + 1.01);
}

TEST_F(ModemSessionTest, ALineThatNeverEndsRunsIntoTheTimeLimitWithBoundedMemory) {
  modem([](FakeLine& l, double connected) {
    for (int i = 0; i < 800; ++i) l.arrive(connected + 0.1 * i, std::string(1000, static_cast<char>('A' + i % 26)));
  });
  EXPECT_FALSE(call());
  expect_time_limit_end();
  EXPECT_LE(t.a().service_line.size(), 256u);
}

TEST_F(ModemSessionTest, GarbageNulsAndAnOverlongLineDoNotStopTheCall) {
  modem([](FakeLine& l, double connected) {
    std::string noise;
    for (int i = 0; i < 5000; ++i) {
      const char c = static_cast<char>((i * 7919 + 13) % 256);
      if (c != '*' && c != '#' && c != '\r') noise += c;
    }
    l.arrive(connected + 0.1, std::string(300, '\0'));
    l.arrive(connected + 0.2, noise);
    l.arrive(connected + 0.3, std::string(100000, 'Z') + "\r\n");
    service(l, connected + 0.3);
  });
  ASSERT_TRUE(call());
  EXPECT_NEAR(t.a().time_service_correction, 2.5, 0.056);
}

TEST_F(ModemSessionTest, AMarkerInsideTheTextEndsALineThere) {
  modem([](FakeLine& l, double connected) {
    l.arrive(connected + 0.2, "abc*def\r\n");
    service(l, connected);
    l.incoming.erase(l.incoming.end() - 1);  // the service sends one line less than needed
  });
  ASSERT_TRUE(call());
  EXPECT_EQ(written()[2], "*\r");
  // "abc*" was the first marker line and is no time code; the last one names the second before
  // and came in at it.
  EXPECT_NEAR(t.a().time_service_correction, 2.5, 0.056);
}

TEST_F(ModemSessionTest, ALastMarkerLineThatIsNoTimeCodeMeasuresNothing) {
  modem([](FakeLine& l, double connected) {
    for (int i = 0; i < 10; ++i) l.arrive(connected + 1.0 + i, "noise 00-00-00 99:99:99 *\r\n");
  });
  EXPECT_FALSE(call());
  expect_communications_error("noise 00-00-00 99:99:99 *", "0");
  EXPECT_EQ(written().back(), "%\r");
}

TEST_F(ModemSessionTest, TheTimeLimitStillHoldsAfterTheLastMarker) {
  // The service is slow: the "%" goes out as the sixty seconds run out.
  modem([](FakeLine& l, double connected) {
    service(l, connected);
    for (FakeLine::Arrival& a : l.incoming) a.at += 45.0;
  });
  const auto answer = t.line.on_write;
  t.line.on_write = [&](FakeLine& l, const std::string& w) {
    answer(l, w);
    if (w == "%\r") l.now = t.line.written[0].at + 60.0;
  };
  EXPECT_FALSE(call());
  expect_time_limit_end();
}

}  // namespace
}  // namespace tks

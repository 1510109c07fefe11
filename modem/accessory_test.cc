#include "modem/accessory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "modem/modem_session.h"
#include "modem/test_accessory.h"
#include "modem/time_code.h"

namespace tks {
namespace {

SimNewOptions frozen_at(int year, int month, int day, int hour, int minute, double second) {
  SimNewOptions o;
  o.at_local = sim_local_seconds(year, month, day, hour, minute, 0, 0) + second;
  return o;
}

std::string bytes_of(double value) {
  std::string b(8, '\0');
  std::memcpy(b.data(), &value, 8);
  return b;
}

TEST(ModemDataPath, MissingFileMessage) {
  Screen screen;
  report_missing_data_file(screen, 53);
  EXPECT_EQ(screen.row_text(1).substr(0, 50), "    TKS by Modem cannot continue because TICKSMITH");
  EXPECT_EQ(screen.row_text(2).substr(0, 38), "    has not been correctly configured.");
  EXPECT_EQ(screen.row_text(3).substr(0, 50), "    Error number:  53  Exiting TICKSMITH by Modem.");
  EXPECT_EQ(screen.cursor_row(), 4);
}

class AccessoryDataTest : public ::testing::Test {
 protected:
  TestAccessory t{frozen_at(1996, 11, 5, 9, 5, 3)};
};

TEST_F(AccessoryDataTest, EveryRecordAndByteSurvivesLoadAndStore) {
  // Distinct contents everywhere, records the accessory never reads (11, 12, 17, 38 on) and a
  // ragged tail included, and an adjustment factor of 0 that ticksmith itself would replace.
  std::string bytes;
  for (int i = 0; i < 64 * 8 + 5; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  DataFileImage image(bytes);
  image.set_float(record::kAdjustmentFactor, 0.0);
  image.set_float(record::kClockMode, 7.0);  // Standard with the automatic change
  image.set_float(record::kColourScheme, 1407.0);
  image.set_integer(record::kAccessoryMarker, 7);
  image.set_text(record::kSerialPort, "COM1:");
  image.write(t.a().data_path);
  const std::string before = t.data_file().bytes();

  load_accessory_data(t.a());
  EXPECT_EQ(t.a().clock_mode, -1.0);
  EXPECT_TRUE(t.a().force_dst_change);
  EXPECT_EQ(t.a().adjustment_factor, 0.0);
  // Marked while the accessory runs.
  EXPECT_EQ(t.data_file().get_integer(record::kAccessoryMarker), 107);

  store_accessory_data(t.a());
  EXPECT_EQ(t.data_file().bytes(), before);
}

TEST_F(AccessoryDataTest, MarkerIsOneHundredPlusTheOldValueModuloOneHundred) {
  for (const auto& [old_value, marked] : {std::pair{7, 107}, {245, 145}, {0, 100}, {-7, 93}}) {
    t.make_data_file([old = old_value](DataFileImage& image) { image.set_integer(record::kAccessoryMarker, old); });
    load_accessory_data(t.a());
    EXPECT_EQ(t.data_file().get_integer(record::kAccessoryMarker), marked) << old_value;
    store_accessory_data(t.a());
    EXPECT_EQ(t.data_file().get_integer(record::kAccessoryMarker), old_value);
  }
}

TEST_F(AccessoryDataTest, SettingsInOneRecordKeepEightCharactersThreeRecordsTwentyFour) {
  t.make_data_file();
  load_accessory_data(t.a());
  ModemSettings& m = t.a().modem_settings;
  m.set(setting::kSerialPort, "COM1:");
  m.set(setting::kModemSpeed, "123456789");
  m.set(setting::kDialMethod, "P");
  m.set(setting::kInitString, "AT&F&C1&D2X4 S7=60 M1 L2 extra");
  m.set(setting::kServiceNumber, "1-303-494-4774");
  store_accessory_data(t.a());

  const DataFileImage file = t.data_file();
  EXPECT_EQ(file.get_text(record::kSerialPort), "COM1:   ");
  EXPECT_EQ(file.get_text(record::kModemSpeed), "12345678");
  EXPECT_EQ(file.get_texts(record::kInitString, 3), "AT&F&C1&D2X4 S7=60 M1 L2");
  EXPECT_EQ(file.get_texts(record::kServiceNumber, 3), "1-303-494-4774          ");

  load_accessory_data(t.a());
  EXPECT_EQ(m[setting::kModemSpeed], "12345678                ");
  EXPECT_EQ(m[setting::kInitString], "AT&F&C1&D2X4 S7=60 M1 L2");
}

TEST_F(AccessoryDataTest, ColoursFromTheSchemeWithTheirFallBack) {
  struct Case {
    double scheme;
    int foreground, background;
    double repaired;
  };
  const Case cases[] = {
      {1407.0, 14, 7, 1407.0}, {700.0, 7, 0, 700.0},    {0.0, 7, 0, 0.0},        {505.0, 7, 0, 505.0},
      {1001.0, 10, 1, 1001.0}, {-105.0, 7, 0, 700.0},   {4001.0, 7, 0, 700.0},   {1e12, 7, 0, 700.0},
      {NAN, 7, 0, 700.0},      {3107.0, 31, 7, 3107.0}, {1406.5, 14, 6, 1406.5},
  };
  for (const Case& c : cases) {
    t.a().colour_scheme = c.scheme;
    apply_accessory_colours(t.a());
    EXPECT_EQ(t.a().text_foreground, c.foreground) << c.scheme;
    EXPECT_EQ(t.a().text_background, c.background) << c.scheme;
    EXPECT_EQ(t.screen.foreground(), c.foreground) << c.scheme;
    EXPECT_EQ(bytes_of(t.a().colour_scheme), bytes_of(c.repaired)) << c.scheme;
  }
}

class BannerTest : public AccessoryDataTest {};

TEST_F(BannerTest, LayoutOfTheBanner) {
  t.a().text_foreground = 7;
  t.a().text_background = 1;
  t.screen.set_colour(7, 1);
  show_banner(t.a());
  const std::string double_line(80, static_cast<char>(205));
  EXPECT_EQ(t.row(4), double_line);
  EXPECT_EQ(t.trimmed_row(5), "");
  for (int r = 6; r <= 11; ++r) {
    EXPECT_EQ(t.row(r).substr(0, 5), "     ") << r;
    EXPECT_NE(t.row(r)[5 + 2], ' ') << r;  // the art is there
    EXPECT_EQ(t.row(r).substr(76), "    ") << r;
  }
  EXPECT_EQ(t.trimmed_row(12), "");
  EXPECT_EQ(t.trimmed_row(13), "             BY MODEM  ._ ___ _._");
  EXPECT_EQ(t.row(15), double_line);
  EXPECT_EQ(t.row(16).substr(0, 24), "Version 1.02, March 1996");
  EXPECT_EQ(t.screen.cursor_row(), 17);
  // Drawn in the bright form of the foreground, then back to the text colours.
  EXPECT_EQ(t.screen.cell(4, 1).attribute, 0x1F);
  EXPECT_EQ(t.screen.cell(16, 1).attribute, 0x1F);
  EXPECT_EQ(t.screen.foreground(), 7);
}

TEST_F(BannerTest, BannerColourIsTheOtherBrightnessUnlessItIsTheBackground) {
  for (const auto& [foreground, background, attribute] :
       {std::tuple{15, 0, 0x07}, {7, 0, 0x0F}, {9, 1, 0x19}, {20, 2, 0x2C}}) {
    t.a().text_foreground = foreground;
    t.a().text_background = background;
    t.screen.set_colour(foreground, background);
    show_banner(t.a());
    EXPECT_EQ(t.screen.cell(4, 1).attribute, attribute) << foreground << " on " << background;
  }
}

class SetupWindowTest : public ::testing::Test {
 protected:
  void make(int hour, int minute, double second) {
    t = std::make_unique<TestAccessory>(frozen_at(1996, 11, 5, hour, minute, second));
    t->make_data_file();
    load_accessory_data(t->a());
    set_default_settings(t->a());
  }
  double true_time() { return t->clock->pc().true_time(); }
  std::unique_ptr<TestAccessory> t;
};

TEST_F(SetupWindowTest, WithoutAKeyTheWindowLastsThreeSecondsAndIsBlankedAfterwards) {
  make(9, 5, 3.0);
  RecordingTerminal terminal;
  t->console.attach(t->keys, &terminal);
  const double start = true_time();
  offer_setup_window(t->a());
  EXPECT_NEAR(true_time() - start, 3.0, 0.11);
  EXPECT_EQ(t->trimmed_row(18), "");
  // The user sees the offer go as the window ends, before the call's settling wait begins.
  EXPECT_EQ(terminal.trimmed_row(18), "");
  EXPECT_EQ(t->screen.cursor_row(), 19);
  EXPECT_EQ(t->screen.cursor_column(), 1);
  EXPECT_FALSE(t->screen.cursor_visible());
  EXPECT_EQ(t->line.opens, 0);
}

TEST_F(SetupWindowTest, TheWindowEndsThreeSecondsLaterAlsoAcrossMidnight) {
  for (const double second : {57.5, 58.9, 59.95}) {
    make(23, 59, second);
    const double start = true_time();
    offer_setup_window(t->a());
    EXPECT_NEAR(true_time() - start, 3.0, 0.11) << second;
  }
}

// A keyboard that never has a key and notes what the screen showed when it was first asked.
class WatchingKeyboard : public Keyboard {
 public:
  explicit WatchingKeyboard(const Screen& screen) : screen_(screen) {}
  bool poll_key(int16_t&) override {
    if (!seen) {
      seen = true;
      text = screen_.row_text(18);
      attribute = screen_.cell(18, 15).attribute;
    }
    return false;
  }
  void wait_for_key(double) override {}
  bool seen = false;
  std::string text;
  uint8_t attribute = 0;

 private:
  const Screen& screen_;
};

TEST_F(SetupWindowTest, MessageBlinksInTheTextColourWhileTheWindowIsOpen) {
  for (const auto& [foreground, attribute] : {std::pair{14, 0x9E}, {20, 0x94}}) {
    make(9, 5, 3.0);
    WatchingKeyboard keyboard(t->screen);
    t->console.attach(keyboard, nullptr);
    t->a().text_foreground = foreground;
    t->a().text_background = 1;
    offer_setup_window(t->a());
    ASSERT_TRUE(keyboard.seen);
    EXPECT_EQ(keyboard.text.substr(14, 42), "TO EDIT MODEM SETTINGS, PRESS ANY KEY NOW!");
    EXPECT_EQ(keyboard.attribute, attribute) << foreground;
    EXPECT_EQ(t->screen.foreground(), foreground);
  }
}

TEST_F(SetupWindowTest, AKeyOpensTheSetupScreenAndTheWindowGoesOnAfterwards) {
  make(9, 5, 3.0);
  // Two visits to the setup screen; frozen time does not move while it waits for keys.
  t->keys.type("x");
  t->keys.press(key::kPgDn);
  t->keys.type("y");
  t->keys.press(key::kTab);
  t->keys.press(key::kPgDn);
  const double start = true_time();
  offer_setup_window(t->a());
  EXPECT_TRUE(t->keys.empty());
  EXPECT_NEAR(true_time() - start, 3.0, 0.11);
  // The setup screen cleared the banner's screen; only the blanked row is left of the window.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(t->trimmed_row(r), "") << r;
}

class RunAccessoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.make_data_file([](DataFileImage& image) { image.set_integer(record::kAccessoryMarker, 7); });
  }
  TestAccessory t{frozen_at(1996, 11, 5, 9, 5, 3)};
};

TEST_F(RunAccessoryTest, EscInTheSetupScreenSavesTheDefaultsOfANewFileAndMakesNoCall) {
  t.keys.type(" ");
  t.keys.press(key::kEsc);
  EXPECT_EQ(run_accessory(t.a()), 0);
  EXPECT_EQ(t.line.opens, 0);
  const DataFileImage file = t.data_file();
  EXPECT_EQ(file.get_text(record::kSerialPort), "COM2:   ");
  EXPECT_EQ(file.get_text(record::kModemSpeed), "1200    ");
  EXPECT_EQ(file.get_text(record::kDialMethod), "T       ");
  EXPECT_EQ(file.get_texts(record::kInitString, 3), "ATZX3                   ");
  EXPECT_EQ(file.get_texts(record::kServiceNumber, 3).substr(0, 14), kDefaultServiceNumber);
  EXPECT_EQ(file.get_integer(record::kAccessoryMarker), 7);
  EXPECT_EQ(file.get_float(record::kTimeServiceCorrection), 0.0);
}

TEST_F(RunAccessoryTest, SettingsThatDoNotNameAPortAreAllReplacedByTheDefaults) {
  DataFileImage image = t.data_file();
  image.set_text(record::kSerialPort, "LPT1:");
  image.set_text(record::kModemSpeed, "2400");
  image.write(t.a().data_path);
  t.keys.type(" ");
  t.keys.press(key::kEsc);
  run_accessory(t.a());
  EXPECT_EQ(t.data_file().get_text(record::kModemSpeed), "1200    ");
}

TEST_F(RunAccessoryTest, AWholeRunStoresTheCorrectionAndGivesTheMarkBack) {
  // The colours of the file ticksmith created: 10 on 1.
  t.line.on_write = [](FakeLine& l, const std::string& w) {
    if (w.rfind("ATD", 0) != 0) return;
    l.arrive(l.now + 0.5, "\r\nCONNECT 1200\r\n");
    for (int i = 0; i < 10; ++i) {
      l.arrive(l.now + 1.0 + i, "\r\n50392 96-11-05 14:05:" + std::string(i < 7 ? "0" : "1") +
                                    std::to_string((i + 3) % 10) + " 00 0 +.1 045.0 UTC(NIST) *");
    }
  };
  t.a().clock_mode = -1.0;
  EXPECT_EQ(run_accessory(t.a()), 0);
  const DataFileImage file = t.data_file();
  // Time zone 0 in a new file: the service's 14:05:12 against the PC's clock, which the setup
  // window moved on from 09:05:03 by three seconds and some ticks.
  EXPECT_NEAR(file.get_float(record::kTimeServiceCorrection), 5 * 3600 + 6.0 - 0.05, 0.06);
  EXPECT_EQ(file.get_integer(record::kAccessoryMarker), 7);
  EXPECT_EQ(t.screen.foreground(), 7);
  EXPECT_EQ(t.screen.background(), 0);
}

TEST_F(RunAccessoryTest, ARunEndedByTheTimeLimitLeavesTheMark) {
  EXPECT_EQ(run_accessory(t.a()), 1);
  EXPECT_EQ(t.data_file().get_integer(record::kAccessoryMarker), 107);
  EXPECT_EQ(t.trimmed_row(10), "    TKSMODEM could not finish in the allocated amount of time.:");
}

}  // namespace
}  // namespace tks

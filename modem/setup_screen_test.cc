#include "modem/setup_screen.h"

#include <gtest/gtest.h>

#include "modem/test_accessory.h"

namespace tks {
namespace {

SimNewOptions some_day() {
  SimNewOptions o;
  o.at_local = sim_local_seconds(1996, 11, 5, 9, 5, 3, 0);
  return o;
}

std::string padded(std::string_view text) {
  std::string s(text);
  s.resize(kSettingLength, ' ');
  return s;
}

class SetupScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.make_data_file();
    load_accessory_data(t.a());
    set_default_settings(t.a());
    t.screen.clear();
    draw_setup_screen(t.a());
  }
  // Selects the item and puts text into its editing line, with the cursor at position.
  void edit(int item, std::string_view text, int position) {
    t.a().setup_item = item;
    t.a().edit_settings.set(item, text);
    t.a().edit_position = position;
  }
  void press(KeyCode key) { EXPECT_TRUE(handle_setup_key(t.a(), key)); }
  std::string edit_line(int item) { return t.a().edit_settings[item]; }

  TestAccessory t{some_day()};
};

TEST_F(SetupScreenTest, DrawnWithEveryLabelInFortyColumns) {
  const char* expected[] = {
      "                  TICKSMITH by Modem setup screen:",
      "",
      "               Modem connected to port: COM2:",
      "                                Choose: COM2:",
      "",
      "           Modem initialization string: ATZX3",
      "                                  Edit: ATZX3",
      "",
      "                           Modem speed: 1200",
      "                                Choose: 1200",
      "",
      "          Dialing method Tone or Pulse: T",
      "                                Choose: T",
      "",
      "         Time service telephone number: 1-303-494-4774",
      "                                  Edit: 1-303-494-4774",
      "",
  };
  for (int r = 1; r <= 17; ++r) EXPECT_EQ(t.trimmed_row(r), expected[r - 1]) << r;
}

TEST_F(SetupScreenTest, HelpTextWrapsWordByWordInsideItsWindow) {
  std::string joined;
  for (int r = 18; r <= 23; ++r) {
    const std::string row = t.row(r);
    EXPECT_EQ(row.substr(0, 2), "  ") << r;
    EXPECT_EQ(row.substr(77), "   ") << r;
    joined += row.substr(2, 75);
  }
  // No word is cut at a row's end: reading the rows one after the other gives the text, with
  // only blanks added where a word did not fit.
  std::string words;
  for (size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] != ' ' || (!words.empty() && words.back() != ' ')) words += joined[i];
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  EXPECT_EQ(words,
            "This screen shows the current values. Use Tab key to move from one item to the next. To choose, use "
            "Up/Down arrows. To edit an item, use Left/Right arrows, Backspace, Delete and all alphanumeric keys. "
            "To restore the default values, press Alt-d. To accept what you see on the editing lines, press Enter. "
            "To exit this screen and continue, press PageDown. To exit the program press Esc.");
  EXPECT_EQ(t.trimmed_row(18), "  This screen shows the current values. Use Tab key to move from one item to");
  EXPECT_EQ(t.trimmed_row(24), "");
}

TEST_F(SetupScreenTest, EditingKeysOnTheTextItems) {
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWX";
  struct Case {
    const char* line;
    int position;
    KeyCode key;
    std::string expected_line;
    int expected_position;
  };
  const Case cases[] = {
      {"ATZX3", 1, 'X', "XATZX3", 2},
      {"ATZX3", 6, '&', "ATZX3&", 7},
      {full.c_str(), 3, '-', "AB-CDEFGHIJKLMNOPQRSTUVW", 4},  // the 24th character falls off
      {full.c_str(), 24, '-', "ABCDEFGHIJKLMNOPQRSTUVW-", 1},
      {"ATZX3", 3, key::kBackspace, "AZX3", 2},
      {"ATZX3", 1, key::kBackspace, "ATZX3", 1},
      {full.c_str(), 24, key::kBackspace, "ABCDEFGHIJKLMNOPQRSTUVX ", 23},
      {"ATZX3", 2, key::kDelete, "AZX3", 2},
      {full.c_str(), 24, key::kDelete, "ABCDEFGHIJKLMNOPQRSTUVW ", 24},
      {"ATZX3", 24, key::kRight, "ATZX3", 1},
      {"ATZX3", 5, key::kRight, "ATZX3", 6},
      {"ATZX3", 1, key::kLeft, "ATZX3", 24},
      {"ATZX3", 5, key::kLeft, "ATZX3", 4},
      {"ATZX3", 2, key::kUp, "ATZX3", 2},
      {"ATZX3", 2, 127, "ATZX3", 2},
      {"ATZX3", 2, 200, "ATZX3", 2},
      {"ATZX3", 2, key::kF1, "ATZX3", 2},
  };
  for (const int item : {setting::kInitString, setting::kServiceNumber}) {
    for (const Case& c : cases) {
      edit(item, c.line, c.position);
      press(c.key);
      EXPECT_EQ(edit_line(item), padded(c.expected_line)) << c.line << " key " << c.key << " at " << c.position;
      EXPECT_EQ(t.a().edit_position, c.expected_position) << c.line << " key " << c.key << " at " << c.position;
    }
  }
  // Only the working copy changes.
  EXPECT_EQ(t.a().modem_settings[setting::kInitString], padded("ATZX3"));
}

TEST_F(SetupScreenTest, EditsAreShownFromThePositionToTheEndOfTheLine) {
  edit(setting::kInitString, "ATZX3", 1);
  t.screen.locate(7, 41);
  t.screen.print(std::string(24, '?'));  // what the screen showed before is overwritten
  t.screen.locate(7, 41);
  t.screen.print("?");
  press('X');
  EXPECT_EQ(t.row(7).substr(40, 24), padded("XATZX3"));
  press(key::kRight);
  press(key::kBackspace);  // removes the A at position 2
  EXPECT_EQ(t.row(7).substr(40, 24), padded("XTZX3"));
  press(key::kDelete);
  EXPECT_EQ(t.row(7).substr(40, 24), padded("XZX3"));
}

TEST_F(SetupScreenTest, UpAndDownSwitchTheChosenItems) {
  struct Case {
    int item;
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {setting::kSerialPort, "COM1:", "COM2:"}, {setting::kSerialPort, "COM2:", "COM1:"},
      {setting::kSerialPort, "COM3:", "COM1:"}, {setting::kSerialPort, " COM1:", "COM1:"},
      {setting::kModemSpeed, "1200", "2400"},   {setting::kModemSpeed, "2400", "1200"},
      {setting::kModemSpeed, "9600", "1200"},   {setting::kDialMethod, "T", "P"},
      {setting::kDialMethod, "P", "T"},         {setting::kDialMethod, "", "T"},
  };
  for (const Case& c : cases) {
    for (const KeyCode key : {key::kUp, key::kDown}) {
      edit(c.item, c.line, 1);
      press(key);
      EXPECT_EQ(edit_line(c.item), padded(c.expected)) << c.item << " " << c.line;
      EXPECT_EQ(t.row(3 * c.item + 1).substr(40, 24), padded(c.expected));
    }
  }
  // The editing keys of the text items do nothing here.
  for (const KeyCode key : {KeyCode{'x'}, key::kBackspace, key::kDelete, key::kLeft, key::kRight}) {
    edit(setting::kSerialPort, "COM1:", 2);
    press(key);
    EXPECT_EQ(edit_line(setting::kSerialPort), padded("COM1:")) << key;
    EXPECT_EQ(t.a().edit_position, 2) << key;
  }
}

TEST_F(SetupScreenTest, TabMovesToTheNextItemFromTheFirstPosition) {
  for (int item = 1; item <= 5; ++item) {
    edit(item, "x", 7);
    press(key::kTab);
    EXPECT_EQ(t.a().setup_item, item % 5 + 1);
    EXPECT_EQ(t.a().edit_position, 1);
  }
}

TEST_F(SetupScreenTest, EnterAcceptsTheEditingLinesWithoutSurroundingBlanks) {
  edit(setting::kInitString, "   ATZ  ", 4);
  t.a().edit_settings.set(setting::kSerialPort, "  COM1:  ");
  press(key::kEnter);
  EXPECT_EQ(t.a().modem_settings[setting::kInitString], padded("ATZ"));
  EXPECT_EQ(t.a().modem_settings[setting::kSerialPort], padded("COM1:"));
  // Redrawn from the new settings; the selection stays.
  EXPECT_EQ(t.trimmed_row(6), "           Modem initialization string: ATZ");
  EXPECT_EQ(edit_line(setting::kInitString), padded("ATZ"));
  EXPECT_EQ(t.a().setup_item, setting::kInitString);
  EXPECT_EQ(t.a().edit_position, 4);
}

TEST_F(SetupScreenTest, AltDRestoresTheDefaults) {
  t.a().modem_settings.set(setting::kServiceNumber, "555-0100");
  t.a().modem_settings.set(setting::kModemSpeed, "2400");
  press(key::kAltD);
  EXPECT_EQ(t.a().modem_settings[setting::kServiceNumber], padded(kDefaultServiceNumber));
  EXPECT_EQ(t.a().modem_settings[setting::kModemSpeed], padded("1200"));
  EXPECT_EQ(t.trimmed_row(9), "                           Modem speed: 1200");
}

TEST_F(SetupScreenTest, PageDownSavesTheAcceptedSettingsAndDropsTheRest) {
  edit(setting::kServiceNumber, "555-0100", 1);
  EXPECT_FALSE(handle_setup_key(t.a(), key::kPgDn));
  const DataFileImage file = t.data_file();
  EXPECT_EQ(file.get_texts(record::kServiceNumber, 3), padded(kDefaultServiceNumber));
  EXPECT_EQ(file.get_text(record::kSerialPort), "COM2:   ");
  EXPECT_EQ(t.trimmed_row(1), "");
}

TEST_F(SetupScreenTest, EscSavesAndEndsTheProgramWithoutACall) {
  t.a().modem_settings.set(setting::kModemSpeed, "2400");
  try {
    handle_setup_key(t.a(), key::kEsc);
    FAIL() << "Esc did not end the program";
  } catch (const AccessoryEnd&) {
  }
  EXPECT_EQ(t.data_file().get_text(record::kModemSpeed), "2400    ");
  EXPECT_FALSE(t.screen.cursor_visible());
  EXPECT_EQ(t.screen.cursor_row(), 25);
  EXPECT_EQ(t.screen.cursor_column(), 80);
}

TEST_F(SetupScreenTest, KeysAreReadUntilPageDown) {
  t.keys.press(key::kTab);
  t.keys.type("AB");
  t.keys.press(key::kPgDn);
  setup_screen(t.a());
  EXPECT_EQ(t.a().setup_item, 2);
  EXPECT_EQ(t.a().edit_position, 3);
  // PageDown without Enter: the typed text was dropped.
  EXPECT_EQ(t.data_file().get_texts(record::kInitString, 3), padded("ATZX3"));
}

TEST(PrintWrappedWindow, WordsThatDoNotFitStartTheNextRowAndTheWindowScrolls) {
  Screen screen;
  // Window of 10 columns (11 to 20), rows 5 to 6.
  print_wrapped_window(screen, "one two three four fivesixseveneight nine ten", 11, 5, 20, 6);
  // "one two " fills 8 columns and "three " does not fit the 2 left; from there on every new
  // row scrolls the window; "fivesixseveneight" is longer than a row and is broken. Rows above
  // the window are left alone when it scrolls.
  EXPECT_EQ(screen.row_text(4).substr(10, 10), "          ");
  EXPECT_EQ(screen.row_text(5).substr(10, 10), "eneight   ");
  EXPECT_EQ(screen.row_text(6).substr(10, 10), "nine ten  ");
  EXPECT_EQ(screen.row_text(5).substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(screen.row_text(5).substr(20), std::string(60, ' '));
}

TEST(PrintWrappedWindow, ExactFitMovesToTheNextRow) {
  Screen screen;
  print_wrapped_window(screen, "abcd efgh ij", 1, 1, 5, 5);
  EXPECT_EQ(screen.row_text(1).substr(0, 5), "abcd ");
  EXPECT_EQ(screen.row_text(2).substr(0, 5), "efgh ");
  EXPECT_EQ(screen.row_text(3).substr(0, 5), "ij   ");
}

}  // namespace
}  // namespace tks

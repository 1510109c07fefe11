#include "modem/setup_screen.h"

#include <string>
#include "common/text.h"

namespace tks {
namespace {

// Values and editing lines start in column 41, after labels of 40 characters.
constexpr int kValueColumn = 41;

constexpr const char* kHelpText =
    "This screen shows the current values. Use Tab key to move from "
    "one item to the next. To choose, use Up/Down arrows. To edit an item, "
    "use Left/Right arrows, Backspace, Delete and all alphanumeric keys. "
    "To restore the default values, press Alt-d. To accept what you see "
    "on the editing lines, press Enter. To exit this screen and continue, "
    "press PageDown. To exit the program press Esc.";

int editing_row(int item) { return 3 * item + 1; }

// The items edited character by character; the others are chosen with Up/Down.
bool is_text_item(int item) { return item == setting::kInitString || item == setting::kServiceNumber; }

// The other of the two values a chosen item can have.
std::string_view switched_value(int item, std::string_view current) {
  const std::string_view value = trim_trailing_blanks(current);
  switch (item) {
    case setting::kSerialPort: return value == "COM1:" ? "COM2:" : "COM1:";
    case setting::kModemSpeed: return value == "1200" ? "2400" : "1200";
    case setting::kDialMethod: return value == "T" ? "P" : "T";
    default: return current;
  }
}

// Writes the editing line of the selected item from the given position to its end.
void print_edit_tail(Accessory& a, int position) {
  const std::string& line = a.edit_settings[a.setup_item];
  a.screen().locate(editing_row(a.setup_item), kValueColumn - 1 + position);
  print_accessory_line(a.screen(), std::string_view(line).substr(static_cast<size_t>(position - 1)));
}

void redraw(Accessory& a) {
  a.screen().clear();
  draw_setup_screen(a);
}

}  // namespace

void draw_setup_screen(Accessory& a) {
  a.edit_settings = a.modem_settings;
  Screen& screen = a.screen();
  const ModemSettings& m = a.modem_settings;
  const ModemSettings& e = a.edit_settings;
  print_accessory_line(screen, "                  TICKSMITH by Modem setup screen:");
  print_accessory_line(screen, "");
  print_accessory_line(screen, "               Modem connected to port: " + m[setting::kSerialPort]);
  print_accessory_line(screen, "                                Choose: " + e[setting::kSerialPort]);
  print_accessory_line(screen, "");
  print_accessory_line(screen, "           Modem initialization string: " + m[setting::kInitString]);
  print_accessory_line(screen, "                                  Edit: " + e[setting::kInitString]);
  print_accessory_line(screen, "");
  print_accessory_line(screen, "                           Modem speed: " + m[setting::kModemSpeed]);
  print_accessory_line(screen, "                                Choose: " + e[setting::kModemSpeed]);
  print_accessory_line(screen, "");
  print_accessory_line(screen, "          Dialing method Tone or Pulse: " + m[setting::kDialMethod]);
  print_accessory_line(screen, "                                Choose: " + e[setting::kDialMethod]);
  print_accessory_line(screen, "");
  print_accessory_line(screen, "         Time service telephone number: " + m[setting::kServiceNumber]);
  print_accessory_line(screen, "                                  Edit: " + e[setting::kServiceNumber]);
  print_wrapped_window(screen, kHelpText, 3, 18, 77, 23);
}

bool handle_setup_key(Accessory& a, KeyCode key) {
  const int item = a.setup_item;
  std::string line = a.edit_settings[item];
  int& position = a.edit_position;
  const auto at = static_cast<size_t>(position - 1);

  switch (key) {
    case key::kUp:
    case key::kDown:
      if (is_text_item(item)) return true;
      a.edit_settings.set(item, switched_value(item, line));
      a.screen().locate(editing_row(item), kValueColumn);
      print_accessory_line(a.screen(), a.edit_settings[item]);
      return true;
    case key::kTab:
      a.setup_item = item % 5 + 1;
      position = 1;
      return true;
    case key::kEnter:
      for (int i = 1; i <= 5; ++i) a.modem_settings.set(i, trim_blanks(a.edit_settings[i]));
      redraw(a);
      return true;
    case key::kAltD:
      set_default_settings(a);
      redraw(a);
      return true;
    case key::kPgDn:
      store_accessory_data(a);
      a.screen().clear();
      return false;
    case key::kEsc:
      a.screen().locate(kScreenRows, kScreenColumns);
      a.screen().set_cursor_visible(false);
      store_accessory_data(a);
      throw AccessoryEnd{0};
    default: break;
  }

  if (!is_text_item(item)) return true;
  if (key == key::kRight) {
    position = position % kSettingLength + 1;
  } else if (key == key::kLeft) {
    position = position == 1 ? kSettingLength : position - 1;
  } else if (key >= 32 && key <= 126) {
    // Inserted: the rest moves right and the last character falls off.
    line.insert(at, 1, static_cast<char>(key));
    a.edit_settings.set(item, line);
    print_edit_tail(a, position);
    position = position % kSettingLength + 1;
  } else if (key == key::kBackspace) {
    if (position == 1) return true;
    line.erase(at - 1, 1);
    a.edit_settings.set(item, line);
    --position;
    print_edit_tail(a, position);
  } else if (key == key::kDelete) {
    line.erase(at, 1);
    a.edit_settings.set(item, line);
    print_edit_tail(a, position);
  }
  return true;
}

void setup_screen(Accessory& a) {
  Screen& screen = a.screen();
  screen.clear();
  a.setup_item = 1;
  a.edit_position = 1;
  draw_setup_screen(a);
  for (;;) {
    screen.locate(editing_row(a.setup_item), kValueColumn - 1 + a.edit_position);
    screen.set_cursor_visible(true);
    if (!handle_setup_key(a, a.console.wait_key())) return;
  }
}

void print_wrapped_window(Screen& screen, std::string_view text, int left, int top, int right, int bottom) {
  int row = top;
  int column = left;
  // The window's rows move up one when a row is needed below its bottom.
  const auto next_row = [&] {
    column = left;
    if (row < bottom) {
      ++row;
      return;
    }
    for (int r = top; r < bottom; ++r) {
      screen.locate(r, left);
      screen.print(screen.row_text(r + 1).substr(static_cast<size_t>(left - 1), static_cast<size_t>(right - left + 1)));
    }
    screen.locate(bottom, left);
    screen.write_blanks(right - left + 1);
  };
  const auto put = [&](char c) {
    screen.locate(row, column);
    screen.print(std::string_view(&c, 1));
    if (++column > right) next_row();
  };

  std::string word;
  for (size_t i = 0; i < text.size(); ++i) {
    word += text[i];
    if (text[i] != ' ' && i + 1 < text.size()) continue;
    // A word (with its blank) that does not fit the rest of the row starts the next one; one
    // longer than a whole row is broken where the row ends.
    if (static_cast<int>(word.size()) > right - column + 1 && column != left) next_row();
    for (const char c : word) put(c);
    word.clear();
  }
  screen.set_text_window(1, kScreenRows);
  screen.locate(row, column);
}

}  // namespace tks

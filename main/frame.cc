#include "main/frame.h"

#include <array>
#include <cassert>
#include <string_view>
#include <vector>

#include "common/cp437_glyphs.h"

namespace tks {
namespace {

using namespace glyph;  // the box-drawing characters of the frame and the panels

// Puts text into a row image from a column counted from 1.
void place(std::string& row, int column, std::string_view text) {
  assert(column >= 1 && column - 1 + static_cast<int>(text.size()) <= kScreenColumns);
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
}

// left, 78 times fill, right.
std::string border_row(char left, char fill, char right) {
  std::string row(kScreenColumns, fill);
  row.front() = left;
  row.back() = right;
  return row;
}

// A row of the frame that holds fields: ║ at both ends, the separators of a date and a time where
// the live display writes them, and the row's caption.
std::string field_row(bool with_date_and_time, int caption_column, std::string_view caption) {
  std::string row = border_row(kDoubleVertical, ' ', kDoubleVertical);
  if (with_date_and_time) {
    place(row, 37, "-");
    place(row, 40, "-");
    place(row, 49, ":");
    place(row, 52, ":");
    place(row, 55, ".");
  }
  place(row, caption_column, caption);
  return row;
}

// The columns where the six tabs meet; menu m's tab lies between kTabBoundary[m - 1] and
// kTabBoundary[m].
constexpr int kTabBoundary[7] = {1, 14, 27, 40, 53, 66, 80};
constexpr std::string_view kTabLabel[6] = {" Display    ", " Clock      ", " Utilities  ",
                                           " Mode       ", " Setup      ", " Quit        "};

struct Item {
  int row;  // screen row, 12 to 18
  int column;
  std::string_view text;
};

// The item rows of each menu, by screen row; rows not listed have no item.
const std::vector<Item> kMenuItems[6] = {
    {{12, 3, "b  Turn second beep ON and OFF."},
     {13, 3, "e  Enter amount of display offset directly..."},
     {14, 3, "SPACE  Freeze or restart the display to compare to a time signal."},
     {15, 3, "s, d, u, l  Adjust display to Standard, Daylight, Universal, Local Mean time."},
     {16, 3, "j  Toggle between Julian day and Julian decimal referenced to UTC."},
     {17, 3, "m  Use modem to call the Automated Computer Time Service operated by NIST."},
     {18, 6, "Direction keys are now enabled for selection of amount and accumulation."}},
    {{12, 3, "F2 Adjust clock, save amount and time for clock speed measurement."},
     {13, 3, "F4 Adjust clock, do not save amount and time for clock speed measurement."},
     {15, 3, "F5 Adjust clock and start new clock speed measurement..."},
     {16, 3, "F8 Adjust clock and recalculate clock speed adjustment factor."}},
    {{12, 3, "a  Perform automatic clock adjustment."},
     {13, 3, "d  Use the days between dates calculator..."},
     {14, 3, "h  History file scan..."},
     {15, 3, "t  Travelling across time zones..."},
     {16, 3, "v  View information in the data file..."}},
    {{12, 3, "d  Daylight Saving: starts in most of U.S. on the first Sunday in April."},
     {13, 3, "l  Local Mean: solar time corrected for geographic longitude."},
     {14, 3, "s  Standard: starts on the last Sunday in October."},
     {15, 3, "u  Universal: time of the Greenwich meridian."},
     {17, 3, "f  [ ] Force automatic change between Standard and Daylight."}},
    {{12, 3, "c  Enter the command used to retrieve the battery clock on type 1 system..."},
     {13, 3, "h  [ ] Maintain record of clock adjustment history..."},
     {14, 3, "l  Enter geographic longitude for local mean time..."},
     {16, 3, "s  Select display color..."},
     {17, 3, "t  Switch between system clock type 1 and type 2..."},
     {18, 3, "z  Input time zone, i.e. difference between standard and universal time..."}},
    {{12, 3, "Esc. Quit, return to DOS."}},
};

constexpr int kPanelTopRow = 9;
constexpr int kFirstItemRow = 12;

// Rows of the three-state "switch" items: the X goes between their brackets at column 7.
constexpr int kForceDstMarkRow = 17;
constexpr int kHistoryMarkRow = 13;
constexpr int kMarkColumn = 7;

// The panel of menu m (1 to 6): the tab bar with m's tab outlined twice and opening into the box
// below, the item rows, the bottom of the box.
std::array<std::string, 11> compose_panel(int m) {
  const int left = kTabBoundary[m - 1];
  const int right = kTabBoundary[m];
  std::array<std::string, 11> panel;

  std::string tops(kScreenColumns, kSingleHorizontal);
  std::string labels(kScreenColumns, ' ');
  std::string opening(kScreenColumns, kDoubleHorizontal);
  for (int c = left + 1; c < right; ++c) {
    tops[c - 1] = kDoubleHorizontal;
    opening[c - 1] = ' ';
  }
  for (int t = 0; t < 6; ++t) place(labels, kTabBoundary[t] + 1, kTabLabel[t]);
  for (const int b : kTabBoundary) {
    tops[b - 1] = kSingleDownLeft;
    labels[b - 1] = kSingleVertical;
  }
  tops[0] = kSingleDownRight;
  tops[left - 1] = kDoubleDownRight;
  tops[right - 1] = kDoubleDownLeft;
  labels[left - 1] = kDoubleVertical;
  labels[right - 1] = kDoubleVertical;
  opening[left - 1] = kDoubleUpLeft;
  opening[right - 1] = kDoubleUpRight;
  // The outer corners of the box, unless the selected tab stands right above them.
  opening.front() = m == 1 ? kDoubleVertical : kDoubleDownRight;
  opening.back() = m == 6 ? kDoubleVertical : kDoubleDownLeft;
  panel[0] = tops;
  panel[1] = labels;
  panel[2] = opening;

  for (int i = 3; i < 10; ++i) panel[i] = border_row(kDoubleVertical, ' ', kDoubleVertical);
  for (const Item& item : kMenuItems[m - 1]) place(panel[item.row - kFirstItemRow + 3], item.column, item.text);
  panel[10] = border_row(kDoubleUpRight, kDoubleHorizontal, kDoubleUpLeft);
  return panel;
}

}  // namespace

std::string mode_name(TimeMode mode) {
  if (mode == time_mode::kStandard) return utf8_to_cp437(" Standard ══");
  if (mode == time_mode::kDaylight) return utf8_to_cp437(" Daylight ══");
  if (mode == time_mode::kUniversal) return utf8_to_cp437(" Universal ═");
  if (mode == time_mode::kLocalMean) return " Local Mean ";
  return "";
}

void build_menu_panels(Session& s) {
  for (int m = 1; m <= menu::kCount; ++m) s.display.menu_panels[m - 1] = compose_panel(m);
}

void draw_status_frame(Session& s) {
  Screen& screen = s.screen();
  std::string title = std::string("TICKSMITH ver. ") + kProgramVersion + ", " + kReleaseDate + "  ";
  title.resize(kScreenColumns, ' ');

  // The gap in the top border takes the name of the mode the system clock keeps.
  std::string top = border_row(kDoubleDownRight, kDoubleHorizontal, kDoubleDownLeft);
  place(top, 46, std::string(12, ' '));
  const std::string divider = border_row(kDoubleTeeRight, kDoubleHorizontal, kDoubleTeeLeft);

  screen.print(title);
  screen.print(top);
  screen.print(field_row(true, 66, "< SYSTEM TIME"));
  screen.print(divider);
  std::string adjustment = field_row(false, 67, "< ADJUSTMENT");
  place(adjustment, 24, "days");
  place(adjustment, 58, "seconds");
  screen.print(adjustment);
  screen.print(divider);
  screen.print(field_row(true, 61, "< ADJUSTED DISPLAY"));
  screen.print(border_row(kDoubleUpRight, kDoubleHorizontal, kDoubleUpLeft));

  if (const std::string name = mode_name(s.records.clock_mode); !name.empty()) {
    screen.locate(2, 46);
    screen.print(name);
  }
  if (const std::string name = mode_name(s.display.display_label_mode); !name.empty()) {
    screen.locate(8, 46);
    screen.print(name);
  }
}

void draw_menu_area(Session& s) {
  Screen& screen = s.screen();
  screen.locate(kPanelTopRow, 1);
  for (const std::string& row : s.display.menu_panels[s.display.current_menu - 1]) screen.print(row);
  screen.print("Select menus by upper case letters, Tab or Shift+Tab.");
  screen.new_line();
  screen.print("Select items by lower case letters. Press <F1> for Help. Press <Esc> to quit.");
  screen.new_line();
  const std::string blank_row(kScreenColumns, ' ');
  for (int i = 0; i < 3; ++i) screen.print(blank_row);

  if (s.display.current_menu == menu::kMode && s.records.force_dst_change) {
    screen.locate(kForceDstMarkRow, kMarkColumn);
    screen.print("X");
  }
  if (s.display.current_menu == menu::kSetup && s.records.history_enabled) {
    screen.locate(kHistoryMarkRow, kMarkColumn);
    screen.print("X");
  }
}

void show_banner(Session& s) {
  // Six rows of block letters in the box-drawing characters that join vertically with double
  // lines and horizontally with single ones; every row is 76 characters.
  static constexpr std::string_view kBanner[6] = {
      "     ───╥───   ─╥─   ╓────── ║    ╓─ ╓────── ╓──╥──╖   ─╥─   ───╥─── ║     ║",
      "        ║       ║    ║       ║  ╓─╜  ║       ║  ║  ║    ║       ║    ║     ║",
      "        ║       ║    ║       ╟──╜    ╙─────╖ ║  ║  ║    ║       ║    ╟─────║",
      "        ║       ║    ║       ╟──╖          ║ ║  ║  ║    ║       ║    ║     ║",
      "        ║       ║    ║       ║  ╙─╖        ║ ║  ║  ║    ║       ║    ║     ║",
      "        ║      ─╨─   ╙────── ║    ╙─ ──────╜ ║  ║  ║   ─╨─      ║    ║     ║",
  };
  Screen& screen = s.screen();
  screen.clear();
  screen.locate(10, 1);
  for (const std::string_view row : kBanner) {
    screen.print(utf8_to_cp437(row));
    screen.new_line();
  }
  screen.new_line();
  screen.print("     FOR SUPER ACCURATE SYSTEM CLOCK");
  screen.new_line();
  for (int i = 0; i < 3; ++i) screen.new_line();
}

}  // namespace tks

// Everything the main program holds while it runs: the persistent values of the data file under
// their own names (`records`, what the data file is loaded into and stored from), the run state,
// the platform and screen it works on, and the state of the interactive screen, the text viewer
// and the calculator, each an object of its own. Operations are free
// functions taking the session, so a test can build one on a simulated PC, call one operation
// and look at the state, the screen and the files.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/console.h"
#include "common/data_directory_lock.h"
#include "common/data_file.h"
#include "common/screen.h"
#include "common/terminal.h"
#include "common/time_mode.h"
#include "main/termination_hold.h"
#include "platform/platform.h"

namespace tks {

// The six drop-down menus by their number, which is also their tab's place from the left (Tab
// goes to the next, Shift+Tab to the one before, round the six).
namespace menu {
constexpr int kDisplay = 1;
constexpr int kClock = 2;
constexpr int kUtilities = 3;
constexpr int kMode = 4;
constexpr int kSetup = 5;
constexpr int kQuit = 6;
constexpr int kCount = 6;
}  // namespace menu

// What the interactive screen shows besides the records: the open menu and its panels, and the
// live display's step, switches and the rows it keeps while the tone is on.
struct DisplayState {
  int current_menu = menu::kDisplay;
  // Six panels of 11 rows of 80 code page 437 characters.
  std::array<std::array<std::string, 11>, 6> menu_panels;
  int step_index = 0;
  double step_amount = 0.1;
  TimeMode display_label_mode = time_mode::kStandard;
  bool freeze_display = false;
  bool second_beep = false;
  bool julian_decimal = false;
  int last_beep_second = 0;
  // Rows 3 and 5 (system time and adjustment) as they showed when the tone was switched on: with
  // the tone on they are not refreshed and keep that, across frame redraws.
  std::array<std::string, 2> rows_before_tone;
  ClockValue current_time = 0.0;
};

// The text viewer's store: the lines of the file it loaded last and where the view stands, so
// that the help text opens again where it was left.
struct ViewerStore {
  std::vector<std::string> lines;
  int line_count = 0;
  int top = 0;
  int previous_top = 0;
  std::string loaded_path;
};

// The days-between-dates calculator's remembered entries, kept for the rest of the run.
struct CalculatorMemory {
  std::string first_date_entry;
  std::string second_entry;
};

class ClockKeeping;

struct Session {
  // The clock keeping is chosen here, once, from the platform's clock (main/clock_keeping.h).
  Session(Platform& platform_in, Console& console_in);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Platform& platform;
  Console& console;
  // The data file's records, as the program keeps them while it runs.
  PersistentState records;
  // What a change of mode, a journey and a new longitude do on this machine's clock.
  std::unique_ptr<ClockKeeping> clock_keeping;
  ClockDevice& clock() { return *platform.clock; }
  Screen& screen() { return console.screen(); }

  // Start and files.
  bool auto_mode = false;
  std::string tks_directory;  // ends in "/" when not empty
  std::string data_file_path = "tksdata.dat";
  std::string doc_file_path = "tks550.txt";
  std::string history_file_path = "history.tks";
  // The directory of the running ticksmith (ends in "/"): an installed tksmodem is beside it and
  // the installed help text is found from it. Empty in tests and when it cannot be known.
  std::string program_directory;
  bool rtc_present = false;
  // Root or CAP_SYS_TIME: the files it takes orders from must be its own.
  bool may_set_clock = false;
  // The holding of the TKS directory, shared with the accessory while it runs; none in tests.
  const DataDirectoryLock* directory_lock = nullptr;
  // Set by report_problem: something the run meant to do was not done, and the exit status says
  // so even when the clocks were corrected.
  bool something_not_done = false;
  // In Auto mode, from the first clock change to the end of the run: the signals that end a run
  // wait until the history line and the report of the change are written (main/adjustment.h).
  std::unique_ptr<TerminationHold> report_hold;
  // Standard output is the systemd journal (common/journal_stream.h): a failure's line carries its
  // priority there.
  bool report_to_journal = false;
  // Where each failure or step not done goes besides the report, as "ticksmith: TEXT" (standard
  // error when it is another file than standard output; null: nowhere), and whether that is the
  // journal.
  std::FILE* problems_to = nullptr;
  bool problems_to_journal = false;
  int text_foreground = 10;
  int text_background = 1;

  // What the user is to hear of the machine's time zone (main/clock_keeping.h), until it is said.
  std::string zone_notice;
  // The interactive screen is up: notices can be shown on it.
  bool interactive_screen = false;

  // The adjustment being built and the label of the next history line.
  double display_offset = 0.0;
  std::string history_label;
  // The offset of the clock's mode from Universal time, in days (compute_zone_days).
  double zone_days = 0.0;

  // The interactive program's own terminal and keyboard (one object), kept across the restarts
  // after a colour change.
  std::unique_ptr<Terminal> own_terminal;

  DisplayState display;
  ViewerStore viewer;
  CalculatorMemory calculator;
};

// Sets zone_days from the clock's mode, time zone and longitude; unchanged for an unknown mode.
void compute_zone_days(Session& s);

inline constexpr const char* kProgramVersion = "5.50";
inline constexpr const char* kReleaseDate = "November 1998";

}  // namespace tks

// tksmodem, the time-service accessory: everything it holds while it runs, and its run from the
// data file check to the final save.
//
// The accessory is a separate program that ticksmith starts from its Display menu and waits for.
// It talks to ticksmith only through the data file: it reads the records it needs (and every
// record it will write back, so that a save leaves ticksmith's values as they were), makes its
// call to the NIST Automated Computer Time Service, and leaves the measured correction in
// record 27.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/data_file.h"
#include "common/screen.h"
#include "platform/clock_device.h"
#include "platform/serial_port.h"

namespace tks {

// A line of the accessory's screen. Its runtime ends a line that filled row 80 with one more line
// end, so such a line is followed by a blank row (the main program's runs straight on).
inline void print_accessory_line(Screen& screen, std::string_view text) {
  screen.print_line(text, FullRowEnd::kBlankRowFollows);
}

// The modem settings, numbered as on the setup screen; each text exactly 24 characters.
constexpr int kSettingLength = 24;
namespace setting {
constexpr int kSerialPort = 1;     // record 29: "COM1:" or "COM2:"
constexpr int kInitString = 2;     // records 32-34: sent to the modem before dialling
constexpr int kModemSpeed = 3;     // record 30: "1200" or "2400"
constexpr int kDialMethod = 4;     // record 31: "T" tone or "P" pulse
constexpr int kServiceNumber = 5;  // records 35-37: the time service's telephone number
}  // namespace setting

class ModemSettings {
 public:
  ModemSettings() { texts_.fill(std::string(kSettingLength, ' ')); }
  // number 1 to 5.
  const std::string& operator[](int number) const { return texts_[static_cast<size_t>(number - 1)]; }
  // Blank-padded on the right, cut at 24 characters.
  void set(int number, std::string_view text);
  bool operator==(const ModemSettings&) const = default;

 private:
  std::array<std::string, 5> texts_;
};

// The NIST dial-in number of the Automated Computer Time Service (Boulder, Colorado).
inline constexpr const char* kDefaultServiceNumber = "1-303-494-4774";

// The accessory's own version, shown on its banner and by tksmodem --version.
inline constexpr const char* kAccessoryVersion = "1.02";
inline constexpr const char* kAccessoryReleaseDate = "March 1996";

// The call's own clock: the modem and the telephone line work in real time, whatever the PC's
// clock does, so the time limit and the waits for the modem are measured on the host's
// monotonic clock. Tests put a clock of their own here.
struct CallTiming {
  std::function<double()> now;        // seconds, only differences count
  std::function<void(double)> sleep;  // lets the given time pass
};
CallTiming host_call_timing();

using SerialOpener = std::function<std::unique_ptr<SerialPort>(std::string_view open_text)>;

// The end of the run from wherever it stands (Esc in the setup screen, a communications error,
// the time limit): unwinds to run_accessory, which returns the status.
struct AccessoryEnd {
  int status = 0;
};

struct Accessory : PersistentState {
  Accessory(ClockDevice& clock_in, Console& console_in) : clock(clock_in), console(console_in) {}

  ClockDevice& clock;
  Console& console;
  Screen& screen() { return console.screen(); }

  std::string data_path = kDataFileName;  // accessory_data_path

  // The records carried through that ticksmith's state has no name for.
  double reserved_float = 0.0;   // record 28
  int32_t accessory_marker = 0;  // record 10 as it was before this run

  ModemSettings modem_settings;
  // The setup screen's working copy, the selected setting and the cursor in its editing line.
  ModemSettings edit_settings;
  int setup_item = 1;
  int edit_position = 1;

  int text_foreground = 7;
  int text_background = 0;

  // The call.
  SerialOpener open_port;  // the platform's serial port (Platform::open_serial_port)
  CallTiming timing = host_call_timing();
  double call_deadline = std::numeric_limits<double>::infinity();  // on timing's clock
  std::string service_line;
  // What the serial layer said when the call failed, for a line after the screen is left.
  std::string failure_detail;
};


// The three lines of a data file that cannot be opened, with the file layer's error number.
void report_missing_data_file(Screen& screen, int error_number);

// Records 1-10, 13-16, 18-37 into the accessory's copies; record 10 is marked (100 plus its
// value modulo 100) in the file at once, so that a run that never came back can be told from
// the file. Throws FileError.
void load_accessory_data(Accessory& a);
// Writes every record load_accessory_data read back from the copies (record 10 as it was before
// the run), keeping all other bytes of the file. Throws FileError.
void store_accessory_data(Accessory& a);
void set_default_settings(Accessory& a);

// The colours from colour_scheme (hundreds: foreground, units: background), 7 on 0 when they
// are equal or unusable; an unusable scheme is repaired to 700.
void apply_accessory_colours(Accessory& a);

void show_banner(Accessory& a);
// "TO EDIT MODEM SETTINGS, PRESS ANY KEY NOW!" for three seconds of the PC's clock; a key opens
// the setup screen.
void offer_setup_window(Accessory& a);

// Seconds from `start` to `now`, both seconds since midnight: a midnight between them counts.
double seconds_since(float start, float now);

// The run after the existence check: load, colours, banner, setup window, call, save. Returns
// the exit status (the main program does not look at it).
int run_accessory(Accessory& a);

}  // namespace tks

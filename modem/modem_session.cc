#include "modem/modem_session.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/number_text.h"
#include "modem/service_line.h"
#include "modem/time_code.h"
#include "platform/utc_correction.h"

namespace tks {
namespace {

// The modem needs a moment after its initialization (a reset with ATZ) before it takes the
// dial command.
constexpr double kModemSettleSeconds = 3.0;
// The longest single wait for input; the limit is looked at again after each.
constexpr double kLongestInputWait = 1.0;

std::string trimmed_setting(const Accessory& a, int number) {
  std::string_view s = a.modem_settings[number];
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Text for the modem ends in a carriage return only.
void send_to_modem(SerialPort& port, std::string_view text) {
  std::string line(text);
  line += '\r';
  port.write(line);
}

void print_introduction(Screen& screen) {
  static constexpr const char* kLines[] = {
      "     TICKSMITH by Modem is now dialing the NIST Automatic ",
      "     Computer Time Service (ACTS). ",
      "     In a few seconds your system clock will be compared to the ",
      "     atomic clock standard and the correction will be saved.",
      "     The data received is described here:",
      "",
      // The legend: each bar stands in the column where its field begins in a time-code line
      // shown with two leading blanks.
      "  Modified Julian Day number",
      "  |     Date, YY-MM-DD",
      "  |     |        Time, HH:MM:SS",
      "  |     |        |        Countdown to mode change 00=std, 50=dst",
      "  |     |        |        |  Leap second",
      "  |     |        |        |  | UT1 correction",
      "  |     |        |        |  | |   Advance of on-time marker [ms]",
      "  |     |        |        |  | |   |     Coordinated Universal Time",
      "  |     |        |        |  | |   |     |         On-time marker",
      "  |     |        |        |  | |   |     |         |  * = default advance",
      "  |     |        |        |  | |   |     |         |  # = corrected advance",
      "  |     |        |        |  | |   |     |         |",
      "  |     |        |        |  | |   |     |         |",
  };
  for (const char* line : kLines) print_accessory_line(screen, line);
  // The first two time-code lines take the place of the two bare rows of bars.
  screen.locate(screen.cursor_row() - 2, screen.cursor_column());
}

[[noreturn]] void communications_error(Accessory& a, int number) {
  Screen& screen = a.screen();
  screen.clear();
  screen.locate(10, 1);
  // The line as far as it came; control characters would only show as odd symbols.
  print_accessory_line(screen, "  " + strip_control_characters(a.service_line));
  print_accessory_line(screen, "  Communications error - check the phone line, modem or");
  print_accessory_line(screen, "                         the COM port settings.");
  print_accessory_line(screen,
                       "                         Error #: " + plain_number_text(static_cast<int64_t>(number)) + " ");
  store_accessory_data(a);
  screen.locate(kScreenRows, kScreenColumns);
  screen.set_colour(7, 0);
  screen.new_line();
  a.console.show();
  throw AccessoryEnd{1};
}

// Collects one line into service_line; returns its terminator. A line ended by an on-time marker
// also gives the PC's clock as it read when the marker came in.
//
// The service's time belongs to the instant its marker arrives; everything after that (the echo,
// the lines still to come, the "%" and the close, which waits until the output has drained: some
// 33 ms for "#\r%\r" at 1200 bit/s on a real UART, and the wait for the next timer tick) would be
// counted as the clock's error. So the clock is read the moment the marker is taken from the
// port, with all the resolution it has and without waiting for anything, and the correction is
// computed from the readings afterwards.
char read_service_line(Accessory& a, SerialPort& port, ComparableReading& at_marker) {
  a.service_line.clear();
  for (;;) {
    while (port.waiting() > 0) {
      const char c = port.read_one();
      if (add_service_character(a.service_line, c)) {
        if (is_on_time_marker(c)) at_marker = read_for_comparison_at_once(a.clock);
        return c;
      }
      // Input that keeps streaming must not keep the limit from being seen.
      check_call_time_limit(a);
    }
    check_call_time_limit(a);
    a.console.show();
    port.wait_for_input(std::clamp(a.call_deadline - a.timing.now(), 0.0, kLongestInputWait));
  }
}

// Steps 8 to 13 of the call: returns with the last marker line in service_line, and the ten
// marker lines with the clock's reading at each marker's arrival.
std::vector<MarkerReading> exchange_with_service(Accessory& a, const std::string& open_text, const std::string& init,
                                        const std::string& dial) {
  std::unique_ptr<SerialPort> port = a.open_port(open_text);
  send_to_modem(*port, init);
  check_call_time_limit(a);
  a.timing.sleep(kModemSettleSeconds);
  check_call_time_limit(a);
  send_to_modem(*port, dial);

  std::vector<MarkerReading> markers;
  ComparableReading at_marker;
  // Until the modem reports CONNECT, what comes in is the modem's own: the echo of the dial
  // command and its result lines. A "*" or "#" there (a dial string such as "*70," that turns
  // call waiting off, or an exchange's "#31#") is no on-time marker; echoed, it would even end
  // the dialling, as a Hayes modem stops dialling at any character it receives.
  bool connected = false;
  while (markers.size() < static_cast<size_t>(kMarkerLinesNeeded)) {
    const char terminator = read_service_line(a, *port, at_marker);
    a.service_line = strip_control_characters(a.service_line);
    if (is_result_word(a.service_line)) {
      port->close();
      communications_error(a, 0);
    }
    if (!connected) {
      connected = !is_on_time_marker(terminator) && a.service_line.rfind("CONNECT", 0) == 0;
    } else if (is_on_time_marker(terminator)) {
      // The echo goes back before anything else, so that the service measures the line and
      // not the screen.
      send_to_modem(*port, std::string(1, terminator));
      markers.push_back({a.service_line, at_marker});
      print_accessory_line(a.screen(), "  " + a.service_line);
      a.console.show();  // the tenth line too, before the hang-up and the correction
    }
    check_call_time_limit(a);
  }
  send_to_modem(*port, "%");
  port->close();
  return markers;
}

}  // namespace

std::string port_open_text(const Accessory& a) {
  return trimmed_setting(a, setting::kSerialPort) + " " + trimmed_setting(a, setting::kModemSpeed) + ",N,8,1";
}

void write_bios_port_table(Accessory&) {}

void start_call_time_limit(Accessory& a) { a.call_deadline = a.timing.now() + kCallTimeLimit; }

void check_call_time_limit(Accessory& a) {
  if (a.timing.now() < a.call_deadline) return;
  Screen& screen = a.screen();
  screen.clear();
  screen.locate(10, 1);
  print_accessory_line(screen, "    TKSMODEM could not finish in the allocated amount of time.:");
  a.console.show();
  a.timing.sleep(3.0);
  throw AccessoryEnd{1};
}

bool call_time_service(Accessory& a) {
  a.time_service_correction = kNoCorrection;
  const std::string open_text = port_open_text(a);
  const std::string init = trimmed_setting(a, setting::kInitString);
  const std::string dial =
      "ATD" + trimmed_setting(a, setting::kDialMethod) + trimmed_setting(a, setting::kServiceNumber);
  print_introduction(a.screen());
  // The user reads the introduction and the legend while the port is opened and the modem
  // settles and dials, not only once the service's first lines come in.
  a.console.show();
  a.service_line.clear();

  start_call_time_limit(a);
  std::vector<MarkerReading> markers;
  try {
    markers = exchange_with_service(a, open_text, init, dial);
  } catch (const SerialError& e) {
    a.failure_detail = e.what();
    communications_error(a, e.number());
  }
  // A marker line that is no time code (line noise that happened to hold a "*") would give a
  // correction of any size; it ends the call like a result word, with nothing measured.
  if (!is_time_code(a.service_line)) communications_error(a, 0);
  check_call_time_limit(a);
  return finish_time_service_call(a, markers);
}

}  // namespace tks

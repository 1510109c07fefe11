// The call: dial the NIST Automated Computer Time Service through a Hayes modem, read its
// time-code lines up to the tenth on-time marker, echo every marker back at once (the service
// measures the line's delay from the echoes and then advances its markers to match, changing
// them from "*" to "#"), hang up, and hand the marker lines, each with the PC's clock as it read
// when its marker came in, to the correction.
//
// Two ends besides success, both ending the program: a communications error (the serial layer
// failed, or the modem answered with a result word such as BUSY), after which the data file is
// saved with the "no correction" value; and the time limit of 60 seconds, after which nothing
// is saved.
#pragma once

#include <string>

#include "modem/accessory.h"

namespace tks {

constexpr double kCallTimeLimit = 60.0;
constexpr int kMarkerLinesNeeded = 10;
// What record 27 holds after a call that did not measure anything: some 158 years.
constexpr double kNoCorrection = 5000000000.0;

// The port-open text from the settings, without blanks around them: "COM2: 1200,N,8,1".
std::string port_open_text(const Accessory& a);

// The DOS accessory put the standard COM port addresses into the BIOS table here; the Linux
// serial layer finds its devices by name, so there is nothing to do.
void write_bios_port_table(Accessory& a);

// Returns after a call: true with time_service_correction measured, false when the data file's
// settings made the result unusable (the failure value stays); ends the program (AccessoryEnd)
// after a communications error or when the time limit runs out.
bool call_time_service(Accessory& a);

// Starts the 60 seconds. The limit is looked at between the steps of the run (never while the
// data file is being written); once started it is never stopped.
void start_call_time_limit(Accessory& a);
// When the time is up: the time-limit message, three seconds, and the end without saving.
void check_call_time_limit(Accessory& a);

}  // namespace tks

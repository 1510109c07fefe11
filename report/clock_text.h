// How the report writes clock values and amounts.
#pragma once

#include <string>

#include "common/calendar.h"

namespace tks {

// "1998-11-05".
std::string date_text(ClockValue v);
// "1998-11-05 03:00:02" (the hundredths rounded into the seconds).
std::string date_time_text(ClockValue v);
// A number with thousands separators and `decimals` decimals: "-43,478.26".
std::string grouped_number(double value, int decimals);
// Seconds with a sign and three decimals: "+1.250 s".
std::string signed_seconds(double seconds);

}  // namespace tks

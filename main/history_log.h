// history.tks: one line per clock change, in print zones of 14 columns:
//   date, time, amount (7 significant digits), floor of the factor (15 digits), label, CR LF.
#pragma once

#include <string>

#include "common/calendar.h"

namespace tks {

std::string history_line(const ClockFields& target, double amount, double adjustment_factor,
                         const std::string& label);

}  // namespace tks

// history.tks: one line per clock change, in print zones of 14 columns:
//   date, time, amount (7 significant digits), floor of the factor (15 digits), label, CR LF;
// and its rotation: a log that the viewer can no longer hold is moved aside to history.old and
// the next clock change starts a fresh log.
#pragma once

#include <string>

#include "common/calendar.h"

namespace tks {

std::string history_line(const ClockFields& target, double amount, double adjustment_factor, const std::string& label);

// The history log's archive beside it: the log's path with "old" for its last three characters.
std::string old_history_path(const std::string& history_path);
// Moves the history log aside to its archive, so the next clock change starts a fresh log. An
// archive that is already there (never archived under another name) keeps its lines and gets the
// whole log appended. Throws FileError.
void rotate_history_file(const std::string& history_path);

}  // namespace tks

// What the user is told of problems, and of a clock change's result. In Auto mode (no terminal of
// the program's own) each is a line of the report at the cursor; on the interactive screen a
// line on row 22 with a key wait.
#pragma once

#include <string>

#include "main/adjustment.h"
#include "main/session.h"

namespace tks {

// How grave a line of the report is: an error, something the run meant to do and did not; a
// warning, a value repaired or a run left to the next one. Where the report goes to the systemd
// journal, the journal files the line by it; elsewhere the line reads the same either way.
enum class Gravity { kError, kWarning };

// One line of the report with its gravity, on a line of its own (a line begun is ended first).
void report_line(Session& s, Gravity gravity, const std::string& text);

// One line of a problem the user should know about: something the run meant to do was not done,
// and the exit status of Auto mode says so.
void report_problem(Session& s, const std::string& text);
// The same for a value the program repaired; nothing was left undone.
void report_warning(Session& s, const std::string& text);

// Tells the user what became of a clock change: each of its problems, and for a date the system
// cannot take the warning and a key wait on the interactive screen (in Auto mode nothing: the
// caller says what the refusal means for the run).
void tell_adjustment(Session& s, const AdjustmentResult& result);

}  // namespace tks

// Program start of ticksmith: the command tail (--help and --version answered first, an option
// it does not know refused), the file paths from TKS, the RTC test, the data file check and load,
// the colours, the alignment of a type-2 DOS clock to the RTC, and then either one unattended
// correction (Auto mode) or the interactive screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "main/session.h"

namespace tks {

// Exit statuses, for the scripts, cron and systemd that run ticksmith A.
constexpr int kExitDone = 0;         // everything was done
constexpr int kExitNothingDone = 1;  // no clock adjustment made (the line before says why)
constexpr int kExitPartlyDone = 2;   // the clocks were corrected and booked, but a later step failed
constexpr int kExitBusy = 3;         // another program held the data directory; nothing changed
// A command line refused for an option ticksmith does not know ends with kExitUsage (2, common/
// program_info.h), the shell's status for a misused command, before either mode has begun: no
// run of ticksmith A, whose 2 means a partial correction, ever ends with it.
// The interactive program's terminal went away (a hangup): the session ended as at Quit, the
// data file stored unless standard error says otherwise. 128 + SIGHUP, as a shell reports a
// program that a hangup ended.
constexpr int kExitHungUp = 129;

// "A" in either case with blanks around it selects Auto mode; anything else (Auto, A X, -A, an
// empty tail) starts the interactive program, unless a word of it begins with "--" (the whole
// command line is then refused, see refused_option in common/program_info.h).
bool is_auto_mode_tail(std::string_view tail);

// What ticksmith --help prints: the two ways to run it, the environment, the files, the exit
// statuses.
extern const char* const kTicksmithUsage;

// What ticksmith --version prints: "ticksmith 5.50, November 1998".
std::string ticksmith_version_line();

// Why the terminal cannot show the interactive screen, or "" when it can (see
// interactive_terminal_problem in platform/platform.h).
using TerminalCheck = std::function<std::string()>;

// tks_directory from the TKS value (blanks around it removed, "/" appended), the three paths in
// it, and the directory of the running program, where the installed files are looked for.
void set_file_paths(Session& s, const char* tks_value);

// Steps up to and including the load. Returns 0 to go on, or the exit status when the run must
// end (the data file path is wrong). Values the data file cannot mean are repaired, with a line
// that says so.
int prepare_session(Session& s);

// A dos_ahead_of_rtc outside 0 <= x < 1 (a damaged data file) is taken as 0, with a warning.
void check_carried_fraction(Session& s);

// The colour pair from colour_scheme, falling back to 10 on 1 (and repairing the scheme) when the
// screen refuses it.
void apply_colour_scheme(Session& s);

// What the interactive program does after the start sequence; it returns the exit status, or
// kRestartFromColours after a new colour scheme was chosen.
using InteractiveEntry = std::function<int(Session&)>;
constexpr int kRestartFromColours = -1000;

// Colours, RTC alignment, and Auto mode or the interactive entry; again from the colours whenever
// the interactive entry asks for it.
int start_from_colours(Session& s, const InteractiveEntry& interactive);

// The whole program: command tail (--help, -h and --version answered at once, touching nothing),
// for an interactive run the terminal check (a terminal that cannot show the screen ends the run
// with status 1 before any file is touched), platform, the check of the files a run that may set
// the clock uses, the lock of the data directory, start sequence. Returns the exit status.
int run_ticksmith(const std::string& tail, const InteractiveEntry& interactive,
                  const TerminalCheck& terminal_check = {});

}  // namespace tks

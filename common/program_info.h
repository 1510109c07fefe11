// What a program says about itself instead of running: its usage (--help, -h) and its version
// (--version); and the command lines it refuses, an option it does not know. All are answered
// before anything else happens: no platform is built, no file is opened, no modem is dialled and
// the terminal is not taken over; no environment variable is read but JOURNAL_STREAM, for a
// refusal that goes to the journal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tks {

enum class InfoRequest { kNone, kHelp, kVersion };

// The program's command tail as DOS hands it over: the arguments joined by single blanks.
std::string command_tail(int argc, char** argv);

// The request a whole command tail makes: "--help", "-h" or "--version" and nothing else (blanks
// around it ignored, as ticksmith ignores them around "A"). Any other tail, a tail that only
// begins with one of them included, is kNone and keeps its usual meaning.
InfoRequest info_request(std::string_view tail);

// Writes the usage or the version line to out; 0 when it was written, else 1 with a line on
// standard error naming the program.
int answer_info_request(InfoRequest request, const char* program, const char* usage, const char* version_line,
                        std::FILE* out = stdout);

// The status of a refused command line, the shell's for a command used wrongly.
inline constexpr int kExitUsage = 2;

// The word of a tail that is no question (info_request kNone) which makes the program refuse
// the whole command line: the first word (words are separated by blanks) that begins with "--",
// an option the program does not know ("--hlep", "--", "--help=1"), or one of its questions
// beside other words ("--help A"). Empty when there is none: every other tail, "x", "-A" and
// "Auto" included, keeps the meaning it always had.
std::string refused_option(std::string_view tail);

// Writes "PROGRAM: MISTAKE" and the synopsis of the usage (its lines up to the first empty one)
// to err; where err is the systemd journal (a service's command line with a typing error), the
// first line at error priority.
void tell_command_line_mistake(const char* program, std::string_view mistake, const char* usage,
                               std::FILE* err = stderr);

// Refuses the command line for the option refused_option found: says which, and how the program
// is used, on err; returns kExitUsage.
int refuse_option(const char* program, std::string_view option, const char* usage, std::FILE* err = stderr);

}  // namespace tks

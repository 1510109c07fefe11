// What a program says about itself instead of running: its usage (--help, -h) and its version
// (--version). Both are answered before anything else happens: no platform is built, no
// environment variable is read, no file is opened and the terminal is not taken over.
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

}  // namespace tks

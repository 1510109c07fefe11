// ticksmith: "ticksmith A" corrects the clocks once, unattended; "--help", "-h" and "--version"
// only say what the program is; a word beginning with "--" otherwise is refused (status 2);
// anything else starts the interactive program.
#include <cstdio>
#include <exception>
#include <string>

#include "common/program_info.h"
#include "main/main_loop.h"
#include "main/start.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  try {
    return tks::run_ticksmith(tks::command_tail(argc, argv), tks::run_interactive, tks::interactive_terminal_problem);
  } catch (const std::exception& e) {
    // What the machine underneath could not do (the simulated PC's state file or its lock out of
    // reach) ends the run with a word of it. By now the terminal has been given back and the
    // lock released.
    std::fflush(stdout);
    std::fprintf(stderr, "ticksmith: stopped on an error: %s\n", e.what());
    return tks::kExitNothingDone;
  }
}

// ticksmith: "ticksmith A" corrects the clocks once, unattended; "--help", "-h" and "--version"
// only say what the program is; anything else starts the interactive program.
#include <string>

#include "common/program_info.h"
#include "main/main_loop.h"
#include "main/start.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  return tks::run_ticksmith(tks::command_tail(argc, argv), tks::run_interactive, tks::interactive_terminal_problem);
}

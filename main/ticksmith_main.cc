// ticksmith: "ticksmith A" corrects the clocks once, unattended; "--help", "-h" and "--version"
// only say what the program is; anything else starts the interactive program.
#include <string>

#include "main/main_loop.h"
#include "main/start.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += (i > 1 ? " " : "") + std::string(argv[i]);
  return tks::run_ticksmith(tail, tks::run_interactive, tks::interactive_terminal_problem);
}

// ticksmith: "ticksmith A" corrects the clocks once, unattended; anything else starts the
// interactive program.
#include <cstdio>
#include <string>

#include "main/start.h"

namespace {

int interactive_not_built(tks::Session&) {
  std::puts("TICKSMITH: the interactive screen comes in the next release; \"ticksmith A\" performs the");
  std::puts("automatic clock adjustment.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += (i > 1 ? " " : "") + std::string(argv[i]);
  return tks::run_ticksmith(tail, interactive_not_built);
}

// The command processor: runs a command line and waits for it to end.
#pragma once

#include <string>

namespace tks {

class CommandProcessor {
 public:
  virtual ~CommandProcessor() = default;
  // Returns the command's exit status (the programs do not examine it), -1 when it could not run.
  virtual int run(const std::string& command_line) = 0;
};

// /bin/sh -c with the command text, waited for. Used on the host and on the simulated PC alike.
class ShellCommandProcessor : public CommandProcessor {
 public:
  int run(const std::string& command_line) override;
};

}  // namespace tks

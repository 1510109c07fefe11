// The command mode of a Hayes modem: what the computer types to it before a call. Every character
// is echoed; a carriage return ends the command line; a line beginning with "AT" (either case) is
// a command, anything else is ignored. After "AT" come commands of one letter (E1, X3, Z), of "&",
// "\" or "%" and a letter (&C1), register settings (S0=1, S7?), and last the dial command D,
// which takes the rest of the line as its dial string (T or P and the number).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tks {

struct ModemCommand {
  enum class Kind {
    kOk,     // understood: the modem answers OK
    kError,  // not understood: ERROR
    kDial,   // dial dial_string; the modem answers when the call is made or fails
  };
  Kind kind = Kind::kOk;
  std::string dial_string;
  bool reset = false;  // Z: the modem resets itself first, which takes a moment
  bool operator==(const ModemCommand&) const = default;
};

// The command of one command line, without its carriage return; nothing for a line that is no
// command (no "AT" at its start).
std::optional<ModemCommand> parse_modem_command(std::string_view line);

// Collects the typed characters into command lines. Backspace takes back the last character.
class CommandLineReader {
 public:
  // True when the character ended a line; line() is then that line.
  bool add(char c);
  const std::string& line() const { return done_; }
  void clear() { typed_.clear(); }

 private:
  std::string typed_;
  std::string done_;
};

}  // namespace tks

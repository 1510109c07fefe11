#include "tools/hayes_commands.h"

#include <cctype>

namespace tks {
namespace {

// A Hayes modem keeps 40 characters after "AT"; a longer command line is refused.
constexpr size_t kLongestCommandLine = 40;

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<ModemCommand> parse_modem_command(std::string_view line) {
  std::string text;
  for (const char c : line) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text.rfind("AT", 0) != 0) return std::nullopt;
  ModemCommand command;
  if (text.size() - 2 > kLongestCommandLine) {
    command.kind = ModemCommand::Kind::kError;
    return command;
  }
  const auto digits = [&](size_t& i) {
    while (i < text.size() && is_digit(text[i])) ++i;
  };
  size_t i = 2;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == 'D') {
      command.kind = ModemCommand::Kind::kDial;
      command.dial_string = std::string(line.substr(i + 1));
      return command;
    } else if (c == '&' || c == '\\' || c == '%') {
      if (i + 1 >= text.size() || !is_letter(text[i + 1])) {
        command.kind = ModemCommand::Kind::kError;
        return command;
      }
      i += 2;
      digits(i);
    } else if (c == 'S') {
      ++i;
      const size_t register_start = i;
      digits(i);
      if (i == register_start) {
        command.kind = ModemCommand::Kind::kError;
        return command;
      }
      if (i < text.size() && text[i] == '?') {
        ++i;
      } else if (i < text.size() && text[i] == '=') {
        ++i;
        digits(i);
      } else {
        command.kind = ModemCommand::Kind::kError;
        return command;
      }
    } else if (is_letter(c)) {
      if (c == 'Z') command.reset = true;
      ++i;
      digits(i);
    } else {
      command.kind = ModemCommand::Kind::kError;
      return command;
    }
  }
  return command;
}

bool CommandLineReader::add(char c) {
  if (c == '\r') {
    done_ = typed_;
    typed_.clear();
    return true;
  }
  if (c == '\b') {
    if (!typed_.empty()) typed_.pop_back();
  } else if (c != '\n' && typed_.size() < 256) {
    typed_ += c;
  }
  return false;
}

}  // namespace tks

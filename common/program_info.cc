#include "common/program_info.h"

#include <cerrno>
#include <cstring>

#include "common/journal_stream.h"
#include "common/text.h"

namespace tks {

std::string command_tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += (i > 1 ? " " : "") + std::string(argv[i]);
  return tail;
}

InfoRequest info_request(std::string_view tail) {
  const std::string_view t = trim_blanks(tail);
  if (t == "--help" || t == "-h") return InfoRequest::kHelp;
  if (t == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

std::string refused_option(std::string_view tail) {
  if (info_request(tail) != InfoRequest::kNone) return {};
  size_t start = 0;
  while (start < tail.size()) {
    if (tail[start] == ' ') {
      ++start;
      continue;
    }
    size_t end = tail.find(' ', start);
    if (end == std::string_view::npos) end = tail.size();
    const std::string_view word = tail.substr(start, end - start);
    if (word.substr(0, 2) == "--") return std::string(word);
    start = end;
  }
  return {};
}

void tell_command_line_mistake(const char* program, std::string_view mistake, const char* usage, std::FILE* err) {
  const std::string_view text(usage);
  const size_t blank_line = text.find("\n\n");
  const std::string_view synopsis = text.substr(0, blank_line == std::string_view::npos ? text.size() : blank_line + 1);
  std::fprintf(err, "%s%s: %.*s\n%.*s", journal_mark(fileno(err), kJournalError), program,
               static_cast<int>(mistake.size()), mistake.data(), static_cast<int>(synopsis.size()), synopsis.data());
  std::fflush(err);
}

int refuse_option(const char* program, std::string_view option, const char* usage, std::FILE* err) {
  const std::string quoted = "\"" + std::string(option) + "\"";
  // A question of the program's own is refused only for the company it keeps.
  const bool question = info_request(option) != InfoRequest::kNone;
  tell_command_line_mistake(program, question ? quoted + " takes no other arguments" : "unknown option " + quoted,
                            usage, err);
  return kExitUsage;
}

int answer_info_request(InfoRequest request, const char* program, const char* usage, const char* version_line,
                        std::FILE* out) {
  errno = 0;
  if (request == InfoRequest::kHelp) {
    std::fputs(usage, out);
  } else {
    std::fputs(version_line, out);
    std::fputc('\n', out);
  }
  // A closed or full standard output is said, not hidden behind status 0.
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  const int error = errno;
  std::fprintf(stderr, "%s: the text could not be written to standard output (%s).\n", program,
               error != 0 ? std::strerror(error) : "write error");
  return 1;
}

}  // namespace tks

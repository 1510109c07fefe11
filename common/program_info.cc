#include "common/program_info.h"

#include <cerrno>
#include <cstring>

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

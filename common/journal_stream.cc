#include "common/journal_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace tks {
namespace {

// A decimal number running up to `end`; false for anything else (a sign, blanks, overflow).
bool parse_decimal(const char* text, char end, const char** after, unsigned long long* value) {
  if (*text < '0' || *text > '9') return false;
  char* stop = nullptr;
  errno = 0;
  *value = std::strtoull(text, &stop, 10);
  if (errno != 0 || *stop != end) return false;
  *after = stop;
  return true;
}

}  // namespace

bool is_journal_stream(int fd, const char* journal_stream) {
  if (journal_stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  const char* rest = nullptr;
  if (!parse_decimal(journal_stream, ':', &rest, &device) || !parse_decimal(rest + 1, '\0', &rest, &inode)) {
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

bool same_file(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char* journal_mark(int fd, const char* mark) {
  return is_journal_stream(fd, std::getenv("JOURNAL_STREAM")) ? mark : "";
}

}  // namespace tks

#include "main/history_log.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/number_text.h"

namespace tks {
namespace {

constexpr size_t kPrintZone = 14;

// A decimal integer with a leading blank when it is not negative, no padding.
std::string signed_integer(int n) { return (n >= 0 ? " " : "") + std::to_string(n); }

// Blanks up to the start of the next print zone; a field that ends exactly on a zone boundary is
// followed by a whole zone of blanks.
void next_zone(std::string& line) { line.append(kPrintZone - line.size() % kPrintZone, ' '); }

// A file opened for copying into a replacement (see PreparedReplacement): opened as every file
// is, read in pieces of a fixed size.
class FileSource {
 public:
  explicit FileSource(const std::string& path) : path_(path) {
    int error = 0;
    fd_ = open_regular_file(path, error);
    if (fd_ < 0) throw FileError(error, "cannot open " + path + ": " + file_error_text(error));
  }
  ~FileSource() { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Writes the whole file; returns its last byte, or -1 when it is empty.
  int copy_to(const PreparedReplacement::PieceWriter& write) {
    char buffer[65536];
    int last = -1;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int number = file_error_number(errno, path_);
        throw FileError(number, "cannot read " + path_ + ": " + file_error_text(number));
      }
      if (n == 0) return last;
      write(buffer, static_cast<size_t>(n));
      last = static_cast<unsigned char>(buffer[n - 1]);
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::string history_line(const ClockFields& t, double amount, double adjustment_factor, const std::string& label) {
  std::string line = signed_integer(t.year) + "-" + signed_integer(t.month) + "-" + signed_integer(t.day);
  next_zone(line);
  line += signed_integer(t.hour) + ":" + signed_integer(t.minute) + ":" + signed_integer(t.second);
  next_zone(line);
  line += plain_number_text(static_cast<float>(amount)) + " ";
  next_zone(line);
  line += plain_number_text(std::floor(adjustment_factor)) + " ";
  next_zone(line);
  line += label + "\r\n";
  return line;
}

std::string old_history_path(const std::string& history_path) {
  return history_path.substr(0, history_path.size() < 3 ? 0 : history_path.size() - 3) + "old";
}

void rotate_history_file(const std::string& history_path) {
  const std::string old_path = old_history_path(history_path);
  if (!file_exists(old_path)) {
    rename_file(history_path, old_path);
    return;
  }
  // An earlier history.old that was never archived: renaming over it would lose it. The whole
  // log goes onto its end instead (written atomically, so a crash leaves at worst the log in both
  // files), and the log starts afresh. Both are copied piece by piece: either may have grown far
  // beyond what is worth holding in memory.
  FileSource old_file(old_path);
  FileSource log_file(history_path);
  PreparedReplacement joined(old_path, [&](const PreparedReplacement::PieceWriter& write) {
    const int last = old_file.copy_to(write);
    if (last != -1 && last != '\n') write("\r\n", 2);
    log_file.copy_to(write);
  });
  joined.commit();
  remove_file(history_path);
}

}  // namespace tks

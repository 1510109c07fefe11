// The full-screen text viewer (the help text and the history log).
//
// The viewer reads the whole file into a store of 1501 lines and pages through it 22 lines at a
// time; a screen shows 23 lines, so consecutive pages share one. A history log that no longer fits
// the store is moved aside to history.old and the next clock change starts a fresh log.
#include "main/text_viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/cp437_glyphs.h"
#include "common/file_io.h"
#include "common/number_text.h"
#include "main/dialog.h"
#include "main/history_log.h"
#include "main/installed_files.h"

namespace tks {
namespace {

constexpr int kStoreLines = 1501;
// The text the store holds besides its line count: room for 1501 lines of a good 160 characters.
// Anything larger is not a text to page through (or not a text at all).
constexpr size_t kStoreTextBudget = 256 * 1024;
constexpr int kPage = 22;
constexpr int kShownLines = 23;
constexpr int kErrorTextTooLarge = 14;  // "out of string space": the file does not fit the store

class InputFile {
 public:
  InputFile(const std::string& path, int& error) : fd_(open_regular_file(path, error)) {}
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads the file's lines (without their line ends, CR LF or LF) into the store. Returns 0, the
// file error number, or 14 when the file does not fit.
int read_lines(const std::string& path, std::vector<std::string>& store, int& count) {
  int error = 0;
  InputFile file(path, error);
  if (file.fd() < 0) return error;
  size_t text_size = 0;
  bool line_open = false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_error_number(errno, path);
    }
    if (n == 0) break;
    text_size += static_cast<size_t>(n);
    if (text_size > kStoreTextBudget) return kErrorTextTooLarge;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (!line_open) {
        if (count == kStoreLines) return kErrorTextTooLarge;
        line_open = true;
      }
      std::string& line = store[static_cast<size_t>(count)];
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++count;
        line_open = false;
      } else {
        line += c;
      }
    }
  }
  if (line_open) {
    std::string& line = store[static_cast<size_t>(count)];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++count;
  }
  return 0;
}

}  // namespace

std::string help_text_path(const Session& s) {
  // Whatever the user put in the TKS directory comes first, even a file that cannot be read: the
  // viewer then says what is wrong with it.
  if (file_exists(s.doc_file_path)) return s.doc_file_path;
  const std::string data_directory = installed_data_directory(s.program_directory);
  if (!data_directory.empty()) {
    std::string installed = data_directory + kHelpTextName;
    struct stat st {};
    if (::stat(installed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return installed;
  }
  return s.doc_file_path;
}

namespace {

void report_missing_file(Session& s) {
  Screen& screen = s.screen();
  screen.print_line("TICKSMITH could not fine one of the auxiliary files!");
  screen.print_line("");
  screen.print_line("Either the documentation file " + s.doc_file_path + " is missing,");
  screen.print_line("or the history recording is on but no entry was made yet in the " + s.history_file_path +
                    " file, ");
  screen.print_line("or, if no path is in front of the file names listed on these lines");
  screen.print_line("then the environment variable tks is not defined.");
  screen.print_line("");
  s.console.wait_for_any_key();
}

void report_too_long(Session& s, const std::string& path) {
  Screen& screen = s.screen();
  const std::string number = "Error number: " + plain_number_text(int32_t{kErrorTextTooLarge}) + " ";
  if (path != s.history_file_path) {
    // Only the history log is ours to move aside; the help text stays where the user put it.
    screen.print_line(number + "  Text file is too long to display.");
    screen.print_line("");
    s.console.wait_for_any_key();
    return;
  }
  screen.print_line(number + "  History file is too long to display.");
  screen.print_line("It is being renamed to History.Old. The next entry will");
  screen.print_line("go into a fresh History.Tks, re-created automatically.");
  screen.print_line("");
  screen.print_line("The old history file should be archived under another name or");
  screen.print_line("deleted before the current history file reaches same size.");
  try {
    rotate_history_file(path);
  } catch (const FileError& e) {
    // Said plainly, rather than let the user believe the log was moved.
    screen.print_line("");
    screen.print_line("The history file could not be renamed: " + file_error_text(e.number()) + ".");
  }
  s.console.wait_for_any_key();
}

// Reads the file into the store. False, with the error handled and the store emptied, when it
// could not be read.
bool load_store(Session& s, const std::string& path) {
  Screen& screen = s.screen();
  s.viewer.previous_top = -1;
  s.viewer.top = 0;
  s.viewer.line_count = 0;
  screen.locate(1, 1);
  screen.print_line("Reading text file...");
  s.viewer.lines.assign(kStoreLines, std::string());
  int count = 0;
  const int error = read_lines(path, s.viewer.lines, count);
  if (error == 0) {
    s.viewer.line_count = (count + kPage - 1) / kPage * kPage;
    s.viewer.lines.resize(static_cast<size_t>(s.viewer.line_count) + 1);
    s.viewer.loaded_path = path;
    return true;
  }
  s.viewer.lines.clear();
  s.viewer.line_count = 0;
  s.viewer.loaded_path.clear();
  switch (error) {
    case kErrorFileNotFound:
    case kErrorBadFileName:
    case kErrorPathFileAccess:
    case kErrorPathNotFound: report_missing_file(s); return false;
    case kErrorTextTooLarge: report_too_long(s, path); return false;
    default:
      screen.print_line("Error Number: " + plain_number_text(int32_t{error}) + " " + "   Exiting TICKSMITH ...");
      s.console.wait_for_any_key();
      throw FileError(error, "cannot read " + path + ": " + file_error_text(error));
  }
}

void keep_top_within_store(ViewerStore& viewer) {
  if (viewer.top > viewer.line_count - kPage) viewer.top = viewer.line_count - kPage;
  if (viewer.top < 0) viewer.top = 0;
}

void draw_page(Screen& screen, const ViewerStore& viewer) {
  screen.clear();
  for (int i = viewer.top; i < viewer.top + kShownLines; ++i) {
    // Lines are written as they are: one longer than the screen is wide goes on in the next row.
    if (i < static_cast<int>(viewer.lines.size())) screen.print(viewer.lines[static_cast<size_t>(i)]);
    screen.new_line();
  }
}

// The screen number counts pages of 22 by the line below the last one shown.
void draw_status(Screen& screen, const ViewerStore& viewer) {
  screen.locate(24, 1);
  screen.print(std::string(kScreenColumns, glyph::kDoubleHorizontal));
  screen.new_line();
  screen.print("Use <PageUp>, <PageDown>, <Up>, <Down> to scroll, <Esc> to exit.      Screen " +
               std::to_string((viewer.top + kShownLines) / kPage));
}

}  // namespace

void view_text_file(Session& s, const std::string& path) {
  Screen& screen = s.screen();
  screen.set_text_window(1, kScreenRows);
  screen.clear();
  const bool is_history = path == s.history_file_path;
  if (path != s.viewer.loaded_path || is_history) {
    if (!load_store(s, path)) return;
  }
  if (is_history) s.viewer.top = s.viewer.line_count - kPage;  // the latest entries first
  if (s.viewer.top < 0) s.viewer.top = 0;

  for (;;) {
    if (s.viewer.top != s.viewer.previous_top) draw_page(screen, s.viewer);
    draw_status(screen, s.viewer);
    const KeyCode key = s.console.wait_key();
    s.viewer.previous_top = s.viewer.top;
    switch (key) {
      case key::kPgUp: s.viewer.top -= kPage; break;
      case key::kPgDn: s.viewer.top += kPage; break;
      case key::kUp: s.viewer.top -= 1; break;
      case key::kDown: s.viewer.top += 1; break;
      case key::kEsc:
        s.viewer.previous_top = -1;
        screen.clear();
        return;
      default: break;
    }
    keep_top_within_store(s.viewer);
  }
}

}  // namespace tks

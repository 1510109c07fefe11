// The programs' file input and output: every file is opened, read, appended to or replaced
// through here, and its failures are numbered as the system numbers them: 53 file not found,
// 64 bad file name, 75 path or file access error, 76 path not found.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/file_trust.h"

struct stat;

namespace tks {

constexpr int kErrorFileNotFound = 53;
constexpr int kErrorBadFileName = 64;
constexpr int kErrorPathFileAccess = 75;
constexpr int kErrorPathNotFound = 76;

class FileError : public std::runtime_error {
 public:
  FileError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// The number for an errno from opening `path`: a missing file in an existing directory is 53, a
// missing directory 76, a bad name 64, anything else that exists but cannot be opened 75.
int file_error_number(int errno_value, const std::string& path);

// The system's short description of an error number ("file not found", ...).
std::string file_error_text(int number);

// The files of the TKS directory reached through one descriptor of it. While an anchor lives, a
// path that is the anchor's prefix followed by a name without "/" (the prefix is the TKS value as
// the programs join it: empty for the current directory, else ending in "/") is opened, examined,
// replaced, renamed and removed through the descriptor (openat, fstatat, renameat, unlinkat), so
// it is the directory that was opened and judged, whatever has happened to its path since. A
// link that stands at such a name is followed by hand and judged link by link with the anchor's
// rule. One anchor at a time; it is made once the directory has been opened and judged.
class DirectoryAnchor {
 public:
  // Takes over `directory_fd`.
  DirectoryAnchor(std::string prefix, int directory_fd, PathRule rule);
  ~DirectoryAnchor();
  DirectoryAnchor(const DirectoryAnchor&) = delete;
  DirectoryAnchor& operator=(const DirectoryAnchor&) = delete;

  int fd() const { return fd_; }
  const std::string& prefix() const { return prefix_; }
  PathRule rule() const { return rule_; }

 private:
  std::string prefix_;
  int fd_;
  PathRule rule_;
};

// Every file the programs read or write is opened without blocking (a FIFO or a device put in
// a file's place must not hang the program) and used only when it is a regular file; anything
// else is error 75.

// Opens the file for reading and closes it again at once. Returns 0, or the error number.
int check_file_opens(const std::string& path);

// Opens an existing regular file for reading. Returns the descriptor (close-on-exec), or -1 with
// the error number in `error`.
int open_regular_file(const std::string& path, int& error);

// Opens a file as open(2) does with `flags`, through the anchor's descriptor when an anchor
// covers the path (no link is then followed unless the flags allow it, and then only by the
// kernel: callers pass O_NOFOLLOW). Returns the descriptor or -1 with errno set.
int open_directory_file(const std::string& path, int flags, mode_t mode);

// Whether something is there (links followed, by hand and judged under an anchor).
bool file_exists(const std::string& path);

// The status of what the path names, links followed (by hand and judged under an anchor).
// Returns false with errno set.
bool file_status(const std::string& path, struct stat& st);

// rename(2) and unlink(2), through the anchor when it covers the paths (a link is renamed or
// removed, never followed). Throw FileError: "cannot rename PATH: ...", "cannot remove PATH: ...".
void rename_file(const std::string& from, const std::string& to);
void remove_file(const std::string& path);

// Appends one line (the caller supplies the line end) to a text file, creating it when missing.
// A symbolic link in the file's place is refused: a log is written where it stands, never where
// a link planted under its name points. Throws FileError.
void append_to_text_file(const std::string& path, const std::string& text);

// A replacement of a file's contents in two steps, so that a crash at any moment leaves either
// the old or the new contents. The constructor writes the contents under a fresh name in the
// file's directory and flushes them to disk, so everything that can fail for lack of room or of
// permission fails there, before anything else has happened; commit() puts contents of the same
// size in place of the prepared ones (an overwrite that needs no new room), renames the new file
// over the old one and flushes it. A file that is a symbolic link is replaced where it points,
// the links followed by hand; a process that may set the clock follows only links that belong to
// root or to its user and stand in directories nobody else can change (see PathRule::kLinks;
// under an anchor, the anchor's rule), and refuses the file otherwise, naming the link and why.
// Everything after that goes through the descriptor of the directory where the file is, so the
// file written is the one judged. The new file keeps the old one's mode and, for root, its
// owner. Throws FileError.
class PreparedReplacement {
 public:
  PreparedReplacement(const std::string& path, const std::string& contents);
  // The same for contents too large to hold in memory (a long history log): `write_contents` is
  // called once, with a function that adds the next piece of them to the new file. commit() then
  // takes no contents.
  using PieceWriter = std::function<void(const char* data, size_t size)>;
  PreparedReplacement(const std::string& path, const std::function<void(const PieceWriter&)>& write_contents);
  ~PreparedReplacement();  // a replacement never committed leaves no file behind
  PreparedReplacement(const PreparedReplacement&) = delete;
  PreparedReplacement& operator=(const PreparedReplacement&) = delete;

  void commit(const std::string& contents);
  void commit() { commit(written_); }

 private:
  std::string path_;       // as the caller named it, for messages
  int directory_fd_ = -1;  // where the file is, after its links
  std::string name_;       // its name there
  std::string temporary_;  // the fresh name in the same directory
  int fd_ = -1;
  std::string written_;
};

// Both steps at once.
void replace_file_atomically(const std::string& path, const std::string& contents);

// Why a replacement of `path` would be refused for the links on its way (see PreparedReplacement),
// or "" when it would not; a file that cannot be reached at all is for the replacement to report.
std::string replacement_refusal(const std::string& path);

// Temporary files of replacements that never finished (the program was killed) are named
// "<file>.tmp<pid>" beside the file; this removes those of `path`. Call it only while holding
// the data directory's lock, when no other replacement can be under way.
void remove_stale_temporary_files(const std::string& path);

// Larger than any file the programs keep: a data file is a few hundred bytes, the texts are
// read into a store of at most 256 KiB.
constexpr size_t kFileReadLimit = 1024 * 1024;

// The whole file, refused (error 75) when it holds more than `limit` bytes; throws FileError
// (53 when it does not exist).
std::string read_whole_file(const std::string& path, size_t limit = kFileReadLimit);

}  // namespace tks

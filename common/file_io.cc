#include "common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tks {
namespace {

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileError error_for(int errno_value, const std::string& path, const char* doing) {
  const int number = file_error_number(errno_value, path);
  return FileError(number, std::string(doing) + " " + path + ": " + file_error_text(number) + " (" +
                               std::strerror(errno_value) + ")");
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view data, const std::string& path, const char* doing) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw error_for(errno, path, doing);
    }
    done += static_cast<size_t>(n);
  }
}

FileError not_regular(const std::string& path, const char* doing) {
  return FileError(kErrorPathFileAccess, std::string(doing) + " " + path + ": " +
                                             file_error_text(kErrorPathFileAccess) + " (not a regular file)");
}

const DirectoryAnchor* g_anchor = nullptr;

std::string base_name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of `path` in the anchored directory, or "" when no anchor covers it.
std::string anchored_name(const std::string& path) {
  if (g_anchor == nullptr) return "";
  const std::string& prefix = g_anchor->prefix();
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return "";
  std::string name = path.substr(prefix.size());
  if (name.find('/') != std::string::npos || name == "." || name == "..") return "";
  return name;
}

// Where a file is: the directory that holds it, open, and its name there.
struct Place {
  PathWalk directory;
  std::string name;
  int error = 0;        // errno when it cannot be reached
  std::string refusal;  // when a link or a directory on the way was refused
  bool ok() const { return error == 0 && refusal.empty(); }
};

// Finds the directory of `path`: the anchor's, or its directory part followed by hand (with
// `rule` for links); with `follow`, the links that stand at its name are followed too.
Place locate(const std::string& path, bool follow) {
  Place place;
  PathRule rule = judged_rule(PathRule::kLinks);
  if (std::string name = anchored_name(path); !name.empty()) {
    rule = g_anchor->rule();
    place.directory = open_directory_path_at(g_anchor->fd(), g_anchor->prefix(), "", PathRule::kNone);
    place.name = std::move(name);
  } else {
    const auto slash = path.find_last_of('/');
    place.directory = open_directory_path(slash == std::string::npos ? ""
                                          : slash == 0               ? "/"
                                                                     : path.substr(0, slash),
                                          rule);
    place.name = base_name_of(path);
  }
  if (!place.directory.ok()) {
    place.error = place.directory.error;
    place.refusal = place.directory.refusal;
    return place;
  }
  if (place.name.empty() || place.name == "." || place.name == "..") {
    place.error = EISDIR;
    return place;
  }
  int links = 0;
  if (follow && !follow_links_at(place.directory, place.name, rule, links)) {
    place.error = place.directory.error;
    place.refusal = place.directory.refusal;
  }
  return place;
}

FileError refused(const std::string& path, const char* doing, const std::string& refusal) {
  return FileError(kErrorPathFileAccess, std::string(doing) + " " + path + ": it leads through " + refusal);
}

FileError place_error(const Place& place, const std::string& path, const char* doing) {
  if (!place.refusal.empty()) return refused(path, doing, place.refusal);
  return error_for(place.error, path, doing);
}

// open() without blocking, then a check that a regular file was opened: a FIFO in the file's
// place would otherwise block for ever, a device would be read without end. The descriptor is
// close-on-exec. A file of the anchored directory is opened through the anchor, its links
// followed by hand unless the flags say O_NOFOLLOW. Returns -1 with errno set when the open
// fails (and `refusal` set when a link on the way was refused); `regular` tells whether what was
// opened may be used.
int open_without_blocking(const std::string& path, int flags, mode_t mode, bool& regular, std::string& refusal) {
  regular = false;
  refusal.clear();
  int fd = -1;
  if (!anchored_name(path).empty()) {
    const Place place = locate(path, (flags & O_NOFOLLOW) == 0);
    if (!place.ok()) {
      refusal = place.refusal;
      errno = place.refusal.empty() ? place.error : EACCES;
      return -1;
    }
    fd = ::openat(place.directory.fd, place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  } else {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  regular = true;
  // Reads and writes of a regular file never block anyway; the flag goes so that nothing else
  // has to think about it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The same, throwing FileError for every failure.
int open_regular_or_throw(const std::string& path, int flags, mode_t mode, const char* doing) {
  bool regular = false;
  std::string refusal;
  const int fd = open_without_blocking(path, flags, mode, regular, refusal);
  if (fd < 0) {
    if (!refusal.empty()) throw refused(path, doing, refusal);
    throw error_for(errno, path, doing);
  }
  if (!regular) {
    ::close(fd);
    throw not_regular(path, doing);
  }
  return fd;
}

}  // namespace

int file_error_number(int errno_value, const std::string& path) {
  if (path.empty() || errno_value == ENAMETOOLONG || errno_value == EINVAL) return kErrorBadFileName;
  if (errno_value == ENOENT) return is_directory(directory_of(path)) ? kErrorFileNotFound : kErrorPathNotFound;
  if (errno_value == ENOTDIR) return kErrorPathNotFound;
  return kErrorPathFileAccess;
}

std::string file_error_text(int number) {
  switch (number) {
    case kErrorFileNotFound: return "file not found";
    case kErrorBadFileName: return "bad file name";
    case kErrorPathFileAccess: return "path or file access error";
    case kErrorPathNotFound: return "path not found";
    default: return "error " + std::to_string(number);
  }
}

int open_regular_file(const std::string& path, int& error) {
  error = 0;
  if (path.empty()) {
    error = kErrorBadFileName;
    return -1;
  }
  bool regular = false;
  std::string refusal;
  const int fd = open_without_blocking(path, O_RDONLY, 0, regular, refusal);
  if (fd < 0) {
    error = refusal.empty() ? file_error_number(errno, path) : kErrorPathFileAccess;
    return -1;
  }
  if (!regular) {
    ::close(fd);
    error = kErrorPathFileAccess;
    return -1;
  }
  return fd;
}

DirectoryAnchor::DirectoryAnchor(std::string prefix, int directory_fd, PathRule rule)
    : prefix_(std::move(prefix)), fd_(directory_fd), rule_(rule) {
  g_anchor = this;
}

DirectoryAnchor::~DirectoryAnchor() {
  if (g_anchor == this) g_anchor = nullptr;
  if (fd_ >= 0) ::close(fd_);
}

int open_directory_file(const std::string& path, int flags, mode_t mode) {
  const std::string name = anchored_name(path);
  if (name.empty()) return ::open(path.c_str(), flags, mode);
  return ::openat(g_anchor->fd(), name.c_str(), flags, mode);
}

bool file_status(const std::string& path, struct stat& st) {
  if (anchored_name(path).empty()) return ::stat(path.c_str(), &st) == 0;
  const Place place = locate(path, true);
  if (!place.ok()) {
    errno = place.refusal.empty() ? place.error : EACCES;
    return false;
  }
  return ::fstatat(place.directory.fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return file_status(path, st);
}

void rename_file(const std::string& from, const std::string& to) {
  const std::string from_name = anchored_name(from);
  const std::string to_name = anchored_name(to);
  const int result = !from_name.empty() && !to_name.empty()
                         ? ::renameat(g_anchor->fd(), from_name.c_str(), g_anchor->fd(), to_name.c_str())
                         : ::rename(from.c_str(), to.c_str());
  if (result != 0) {
    const int number = file_error_number(errno, from);
    throw FileError(number, "cannot rename " + from + ": " + file_error_text(number));
  }
}

void remove_file(const std::string& path) {
  const std::string name = anchored_name(path);
  if ((name.empty() ? ::unlink(path.c_str()) : ::unlinkat(g_anchor->fd(), name.c_str(), 0)) != 0) {
    const int number = file_error_number(errno, path);
    throw FileError(number, "cannot remove " + path + ": " + file_error_text(number));
  }
}

int check_file_opens(const std::string& path) {
  int error = 0;
  const int fd = open_regular_file(path, error);
  if (fd >= 0) ::close(fd);
  return error;
}

void append_to_text_file(const std::string& path, const std::string& text) {
  FileDescriptor fd(open_regular_or_throw(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644, "cannot open"));
  write_all(fd.get(), text, path, "cannot write");
  if (::close(fd.release()) != 0) throw error_for(errno, path, "cannot write");
}

std::string read_whole_file(const std::string& path, size_t limit) {
  FileDescriptor fd(open_regular_or_throw(path, O_RDONLY, 0, "cannot open"));
  std::string data;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw error_for(errno, path, "cannot read");
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > limit) {
      throw FileError(kErrorPathFileAccess, "cannot read " + path + ": " + file_error_text(kErrorPathFileAccess) +
                                                " (larger than " + std::to_string(limit) + " bytes)");
    }
  }
  return data;
}

PreparedReplacement::PreparedReplacement(const std::string& path, const std::string& contents)
    : PreparedReplacement(path, [&](const PieceWriter& write) { write(contents.data(), contents.size()); }) {
  written_ = contents;
}

PreparedReplacement::PreparedReplacement(const std::string& path,
                                         const std::function<void(const PieceWriter&)>& write_contents)
    : path_(path) {
  Place place = locate(path, true);
  if (!place.ok()) throw place_error(place, path, "cannot write");
  name_ = place.name;
  temporary_ = name_ + ".tmp" + std::to_string(::getpid());
  const int dir = place.directory.fd;
  mode_t mode = 0644;
  struct stat old {};
  const bool replacing = ::fstatat(dir, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode)) throw not_regular(path, "cannot write");
    mode = old.st_mode & 07777;
  }
  // A fresh name that nobody else can have prepared: a file or link found under it is not ours
  // to write into (O_EXCL, O_NOFOLLOW). One left by this process id before (a killed run whose
  // number came round again) is removed once.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fd_ = ::openat(dir, temporary_.c_str(), flags, 0600);
  if (fd_ < 0 && errno == EEXIST && ::unlinkat(dir, temporary_.c_str(), 0) == 0) {
    fd_ = ::openat(dir, temporary_.c_str(), flags, 0600);
  }
  if (fd_ < 0) throw error_for(errno, path, "cannot write");
  try {
    // The old file's owner (only root can give a file away) and mode; fchmod after fchown, which
    // clears the set-id bits. A root without CAP_CHOWN (the shipped service) cannot give the file
    // a group it is not in: the file keeps its owner and takes the process's group, rather than
    // the run failing over it.
    if (replacing && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0) &&
        ::fchown(fd_, old.st_uid, old.st_gid) != 0 &&
        (errno != EPERM || ::fchown(fd_, old.st_uid, static_cast<gid_t>(-1)) != 0)) {
      throw error_for(errno, path, "cannot write");
    }
    if (::fchmod(fd_, mode) != 0) throw error_for(errno, path, "cannot write");
    write_contents(
        [&](const char* data, size_t size) { write_all(fd_, std::string_view(data, size), path, "cannot write"); });
    if (::fsync(fd_) != 0) throw error_for(errno, path, "cannot write");
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(dir, temporary_.c_str(), 0);
    throw;
  }
  directory_fd_ = place.directory.release();
}

PreparedReplacement::~PreparedReplacement() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlinkat(directory_fd_, temporary_.c_str(), 0);
  }
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

void PreparedReplacement::commit(const std::string& contents) {
  if (fd_ < 0) throw FileError(kErrorPathFileAccess, "cannot write " + path_ + ": already replaced");
  const std::string& path = path_;
  if (contents != written_) {
    // Blocks the file already holds are overwritten: no new room is needed when the size is the
    // same, which is what callers arrange.
    size_t done = 0;
    while (done < contents.size()) {
      const ssize_t n = ::pwrite(fd_, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw error_for(errno, path, "cannot write");
      }
      done += static_cast<size_t>(n);
    }
    if (contents.size() < written_.size() && ::ftruncate(fd_, static_cast<off_t>(contents.size())) != 0) {
      throw error_for(errno, path, "cannot write");
    }
  }
  // The rename comes first and the flushes after it, so that what follows a clock change takes
  // the least time: killed after the rename, the program has stored the new image. Only a power
  // failure before the flushes could still bring back the image prepared in advance, which was
  // flushed whole: the file is then complete, one image or the other. The rename replaces the
  // name in the directory that was judged, whatever stands there now: it never writes through a
  // link put there since.
  if (::renameat(directory_fd_, temporary_.c_str(), directory_fd_, name_.c_str()) != 0) {
    throw error_for(errno, path, "cannot replace");
  }
  const int fd = fd_;
  fd_ = -1;
  const int flush_error = contents == written_ || ::fdatasync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Make the rename itself durable (a directory that could not be opened for reading cannot be
  // flushed; the rename still stands).
  ::fsync(directory_fd_);
  if (flush_error != 0) throw error_for(flush_error, path, "cannot write");
}

void replace_file_atomically(const std::string& path, const std::string& contents) {
  PreparedReplacement(path, contents).commit(contents);
}

std::string replacement_refusal(const std::string& path) { return locate(path, true).refusal; }

void remove_stale_temporary_files(const std::string& path) {
  const Place place = locate(path, true);
  if (!place.ok()) return;
  const std::string prefix = place.name + ".tmp";
  const int listing = ::openat(place.directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name(entry->d_name);
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace tks

#include "common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

void write_all(int fd, const std::string& data, const std::string& path, const char* doing) {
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

// open() without blocking, then a check that a regular file was opened: a FIFO in the file's
// place would otherwise block for ever, a device would be read without end. The descriptor is
// close-on-exec. Returns -1 with errno set when the open fails; `regular` tells whether what was
// opened may be used.
int open_without_blocking(const std::string& path, int flags, mode_t mode, bool& regular) {
  regular = false;
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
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
  const int fd = open_without_blocking(path, flags, mode, regular);
  if (fd < 0) throw error_for(errno, path, doing);
  if (!regular) {
    ::close(fd);
    throw not_regular(path, doing);
  }
  return fd;
}

std::string base_name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a replacement must change: the path itself, or where it points when it is a
// symbolic link (a data file linked from elsewhere is kept where it lives).
std::string replacement_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) throw error_for(errno, path, "cannot write");
  std::string target(resolved);
  std::free(resolved);
  return target;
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
  const int fd = open_without_blocking(path, O_RDONLY, 0, regular);
  if (fd < 0) {
    error = file_error_number(errno, path);
    return -1;
  }
  if (!regular) {
    ::close(fd);
    error = kErrorPathFileAccess;
    return -1;
  }
  return fd;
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
    : target_(replacement_target(path)), temporary_(target_ + ".tmp" + std::to_string(::getpid())) {
  mode_t mode = 0644;
  struct stat old {};
  const bool replacing = ::stat(target_.c_str(), &old) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode)) throw not_regular(path, "cannot write");
    mode = old.st_mode & 07777;
  }
  // A fresh name that nobody else can have prepared: a file or link found under it is not ours
  // to write into (O_EXCL, O_NOFOLLOW). One left by this process id before (a killed run whose
  // number came round again) is removed once.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fd_ = ::open(temporary_.c_str(), flags, 0600);
  if (fd_ < 0 && errno == EEXIST && ::unlink(temporary_.c_str()) == 0) fd_ = ::open(temporary_.c_str(), flags, 0600);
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
    write_all(fd_, contents, path, "cannot write");
    if (::fsync(fd_) != 0) throw error_for(errno, path, "cannot write");
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    throw;
  }
  written_ = contents;
}

PreparedReplacement::~PreparedReplacement() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

void PreparedReplacement::commit(const std::string& contents) {
  if (fd_ < 0) throw FileError(kErrorPathFileAccess, "cannot write " + target_ + ": already replaced");
  const std::string& path = target_;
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
  // flushed whole: the file is then complete, one image or the other.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw error_for(errno, path, "cannot replace");
  const int fd = fd_;
  fd_ = -1;
  const int flush_error = contents == written_ || ::fdatasync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Make the rename itself durable.
  FileDescriptor dir(::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  if (flush_error != 0) throw error_for(flush_error, path, "cannot write");
}

void replace_file_atomically(const std::string& path, const std::string& contents) {
  PreparedReplacement(path, contents).commit(contents);
}

void remove_stale_temporary_files(const std::string& path) {
  std::string target;
  try {
    target = replacement_target(path);
  } catch (const FileError&) {
    return;
  }
  const std::string directory = directory_of(target);
  const std::string prefix = base_name_of(target) + ".tmp";
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name(entry->d_name);
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace tks

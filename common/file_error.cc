/*
 * Turns failed POSIX file calls into the error numbers the header declares, and probes, reads,
 * appends to and replaces files on top of that. The throwing functions build their exception from
 * errno, the path and a phrase for the failed action, while the probe returns the bare number.
 * Descriptors that outlive a single check sit in an owner that closes them when an exception
 * unwinds. Writers take the descriptor back before closing it, so that a failing close is reported
 * too.
 */
#include "common/file_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tks {
namespace {

// Works on the text alone: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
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

// Takes errno by value because classifying it may call stat, which can overwrite errno before
// strerror needs it.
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
  // Gives up ownership: the -1 left behind keeps the destructor from closing the same number a
  // second time.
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
    // A write may take only part of the data, so the next round starts after the bytes already
    // accepted.
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int file_error_number(int errno_value, const std::string& path) {
  if (path.empty() || errno_value == ENAMETOOLONG || errno_value == EINVAL) return kErrorBadFileName;
  // ENOENT does not say which part is missing, so the parent is examined: for "/d/x", 53 if "/d"
  // is a directory, otherwise 76.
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

int check_file_opens(const std::string& path) {
  if (path.empty()) return kErrorBadFileName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file_error_number(errno, path);
  // Opening a directory read-only succeeds, so only the file type shows that it cannot be read as
  // a file.
  struct stat st {};
  const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return directory ? kErrorPathFileAccess : 0;
}

void append_to_text_file(const std::string& path, const std::string& text) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw error_for(errno, path, "cannot open");
  write_all(fd.get(), text, path, "cannot write");
  if (::close(fd.release()) != 0) throw error_for(errno, path, "cannot write");
}

std::string read_whole_file(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw error_for(errno, path, "cannot open");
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
  }
  return data;
}

void replace_file_atomically(const std::string& path, const std::string& contents) {
  const std::string directory = directory_of(path);
  // Beside the target, since rename cannot cross file systems.
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) throw error_for(errno, path, "cannot write");
  try {
    write_all(fd.get(), contents, path, "cannot write");
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (::fsync(fd.get()) != 0) throw error_for(errno, path, "cannot write");
    if (::close(fd.release()) != 0) throw error_for(errno, path, "cannot write");
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw error_for(errno, path, "cannot replace");
  } catch (...) {
    ::unlink(temporary.c_str());
    // The exception already holds its errno text, so the unlink cannot disturb it.
    throw;
  }
  // Make the rename itself durable.
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure here is not reported: the new contents already stand under the name.
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace tks

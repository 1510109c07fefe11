#include "common/data_directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/file_io.h"

namespace tks {
namespace {

constexpr const char* kInheritedVariable = "TKS_LOCK_FD";
constexpr double kDefaultAutoWait = 60.0;
// How often a waiting process tries again: rare enough to cost nothing, often enough that the
// wait ends soon after the holder has finished.
constexpr auto kRetryInterval = std::chrono::milliseconds(100);

bool same_file(int fd, const std::string& path) {
  struct stat by_fd {
  }, by_path{};
  return ::fstat(fd, &by_fd) == 0 && file_status(path, by_path) && by_fd.st_dev == by_path.st_dev &&
         by_fd.st_ino == by_path.st_ino;
}

}  // namespace

double auto_mode_lock_wait() {
  const char* text = std::getenv("TKS_LOCK_WAIT");
  if (text == nullptr || *text == '\0') return kDefaultAutoWait;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  return (*end == '\0' && seconds >= 0 && seconds <= 86400) ? seconds : kDefaultAutoWait;
}

bool DataDirectoryLock::adopt_inherited() {
  const char* text = std::getenv(kInheritedVariable);
  if (text == nullptr) return false;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  ::unsetenv(kInheritedVariable);  // for this process only; its own children get nothing
  if (*end != '\0' || fd < 0 || fd > 65535 || !same_file(static_cast<int>(fd), path_)) return false;
  // The parent's open file description: flock() on it succeeds at once, since it is the very
  // holding the parent has.
  if (::flock(static_cast<int>(fd), LOCK_EX | LOCK_NB) != 0) return false;
  fd_ = static_cast<int>(fd);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  return true;
}

DataDirectoryLock::DataDirectoryLock(const std::string& tks_directory, double wait_seconds)
    : path_(tks_directory + kLockFileName) {
  if (adopt_inherited()) {
    outcome_ = Outcome::kHeld;
    return;
  }
  // Through the data directory's descriptor when the start sequence has opened it (see
  // DirectoryAnchor): the lock is taken in the directory that was judged.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  fd_ = open_directory_file(path_, O_RDWR | O_CREAT | kFlags, 0600);
  if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    outcome_ = Outcome::kNoDirectory;
    return;
  }
  // A directory this user may read but not write: a lock file its owner left can still be locked.
  if (fd_ < 0 && (errno == EACCES || errno == EROFS)) fd_ = open_directory_file(path_, O_RDONLY | kFlags, 0);
  if (fd_ < 0) {
    if (errno == EACCES) {
      outcome_ = Outcome::kNoAccess;
      return;
    }
    failure_ = path_ + ": " + std::strerror(errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    failure_ = path_ + ": not a regular file";
    return;
  }
  // Anyone who can open the file can hold the lock; only the owner should be able to.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd_, 0600);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      outcome_ = Outcome::kHeld;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      failure_ = path_ + ": " + std::strerror(errno);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      outcome_ = Outcome::kBusy;
      return;
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

DataDirectoryLock::~DataDirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

DataDirectoryLock::SharedWithChild::SharedWithChild(const DataDirectoryLock& lock)
    : fd_(lock.outcome_ == Outcome::kHeld ? lock.fd_ : -1) {
  if (fd_ < 0) return;
  ::fcntl(fd_, F_SETFD, 0);
  ::setenv(kInheritedVariable, std::to_string(fd_).c_str(), 1);
}

DataDirectoryLock::SharedWithChild::~SharedWithChild() {
  if (fd_ < 0) return;
  ::unsetenv(kInheritedVariable);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

}  // namespace tks

#include "common/file_trust.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tks {
namespace {

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why this file or directory is not one to take orders from, or "".
std::string judge(const std::string& what, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A directory that is not there holds nothing to take orders from; the path check says so.
    if (errno == ENOENT || errno == ENOTDIR) return "";
    return what + " " + path + " cannot be examined: " + std::strerror(errno);
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    return what + " " + path + " belongs to user " + std::to_string(st.st_uid) +
           ", neither to root nor to the user this run is";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return what + " " + path + " can be written by others (mode " + octal_mode(st.st_mode) + ")";
  }
  return "";
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool process_may_set_clock() {
  if (::geteuid() == 0) return true;
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_TIME / 32].effective & (1u << (CAP_SYS_TIME % 32))) != 0;
}

std::string untrusted_files_reason(const std::string& tks_directory, const std::string& data_file_path) {
  const std::string directory = tks_directory.empty() ? "." : tks_directory;
  if (std::string reason = judge("the data directory", directory); !reason.empty()) return reason;
  struct stat st {};
  if (::lstat(data_file_path.c_str(), &st) != 0) return "";  // to be created by this run
  if (std::string reason = judge("the data file", data_file_path); !reason.empty()) return reason;
  if (S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(data_file_path.c_str(), nullptr);
    if (resolved == nullptr) return "the data file " + data_file_path + " is a link that leads nowhere";
    const std::string target(resolved);
    std::free(resolved);
    if (std::string reason = judge("the data file's directory", directory_of(target)); !reason.empty()) return reason;
  }
  return "";
}

}  // namespace tks

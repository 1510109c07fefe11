#include "common/file_trust.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace tks {
namespace {

constexpr int kMostLinks = 40;  // as the kernel allows in one lookup

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string owner_problem(const struct stat& st) {
  if (st.st_uid == 0 || st.st_uid == ::geteuid()) return "";
  return "belongs to user " + std::to_string(st.st_uid) + ", neither to root nor to the user this run is";
}

// Why a directory on the way is not one whose entries can be relied on, or "". In a sticky
// directory that others can write (/tmp) only an entry's owner, the directory's owner and root
// can rename or remove the entry, so what belongs to root or to this user stays where it is.
std::string passage_problem(const struct stat& st) {
  if (std::string owner = owner_problem(st); !owner.empty()) return owner;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return "can be written by others (mode " + octal_mode(st.st_mode) + ")";
  }
  return "";
}

std::vector<std::string> components_of(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    begin = end + 1;
  }
  return parts;
}

std::string parent_shown(const std::string& shown) {
  if (shown.empty() || shown == "/") return shown.empty() ? "../" : shown;
  if (shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "../") == 0) return shown + "../";
  const auto slash = shown.find_last_of('/', shown.size() - 2);
  return slash == std::string::npos ? "" : shown.substr(0, slash + 1);
}

bool read_link(int dir, const std::string& name, std::string& target) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
  if (n < 0) return false;
  if (static_cast<size_t>(n) >= buffer.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

class Walker {
 public:
  Walker(PathWalk& walk, PathRule rule, int& links) : walk_(walk), rule_(rule), links_(links) {}

  // Moves walk_ to the directory at `path` from where it stands (or from / for an absolute path).
  bool enter(const std::string& path) {
    if (!path.empty() && path[0] == '/' && !restart_at_root()) return false;
    std::deque<std::string> pending;
    for (auto& part : components_of(path)) pending.push_back(std::move(part));
    while (!pending.empty()) {
      const std::string part = pending.front();
      pending.pop_front();
      if (!passable()) return false;
      if (part == "..") {
        if (!step(::openat(walk_.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC), parent_shown(walk_.shown))) return false;
        continue;
      }
      struct stat st {};
      if (::fstatat(walk_.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
      if (S_ISLNK(st.st_mode)) {
        std::string target;
        if (!judge_link(part, st) || !read_link(walk_.fd, part, target)) return walk_.refusal.empty() && fail(errno);
        if (target.empty()) return fail(ENOENT);
        const std::vector<std::string> parts = components_of(target);
        pending.insert(pending.begin(), parts.begin(), parts.end());
        if (target[0] == '/' && !restart_at_root()) return false;
        continue;
      }
      if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
      // O_NOFOLLOW: a link put in the directory's place since the look above is not followed.
      if (!step(::openat(walk_.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                walk_.shown + part + "/")) {
        return false;
      }
    }
    return true;
  }

  // Follows links at `name` until it names no link.
  bool settle(std::string& name) {
    for (;;) {
      struct stat st {};
      if (::fstatat(walk_.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT || fail(errno);  // nothing there yet: a file to be created
      }
      if (!S_ISLNK(st.st_mode)) return true;
      std::string target;
      if (!judge_link(name, st) || !read_link(walk_.fd, name, target)) return walk_.refusal.empty() && fail(errno);
      const auto slash = target.find_last_of('/');
      const std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
      if (last.empty() || last == "." || last == "..") return fail(EISDIR);
      if (slash != std::string::npos && !enter(slash == 0 ? "/" : target.substr(0, slash))) return false;
      name = last;
    }
  }

 private:
  bool fail(int error) {
    walk_.error = error == 0 ? EIO : error;
    return false;
  }

  bool refuse(std::string refusal) {
    walk_.refusal = std::move(refusal);
    return false;
  }

  bool step(int fd, std::string shown) {
    if (fd < 0) return fail(errno);
    ::close(walk_.fd);
    walk_.fd = fd;
    walk_.shown = std::move(shown);
    return true;
  }

  bool restart_at_root() { return step(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), "/"); }

  // Under kFull, a directory is judged before anything is looked up in it.
  bool passable() {
    if (rule_ != PathRule::kFull) return true;
    struct stat st {};
    if (::fstat(walk_.fd, &st) != 0) return fail(errno);
    if (std::string problem = passage_problem(st); !problem.empty()) {
      return refuse("the directory " + shown_directory() + ", which " + problem);
    }
    return true;
  }

  bool judge_link(const std::string& name, const struct stat& link) {
    if (++links_ > kMostLinks) return fail(ELOOP);
    if (rule_ == PathRule::kNone) return true;
    const std::string shown = walk_.shown + name;
    if (std::string problem = owner_problem(link); !problem.empty()) {
      return refuse("the link " + shown + ", which " + problem);
    }
    struct stat dir {};
    if (::fstat(walk_.fd, &dir) != 0) return fail(errno);
    if (std::string problem = passage_problem(dir); !problem.empty()) {
      return refuse("the link " + shown + ", which stands in the directory " + shown_directory() + " that " + problem);
    }
    return true;
  }

  std::string shown_directory() const { return walk_.shown.empty() ? std::string("./") : walk_.shown; }

  PathWalk& walk_;
  PathRule rule_;
  int& links_;
};

PathWalk start_at(int from, const std::string& from_shown) {
  PathWalk walk;
  walk.fd = ::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (walk.fd < 0) walk.error = errno;
  walk.shown = from_shown;
  return walk;
}

// Where the walk ends, opened for reading where it can be, so that it can be flushed and listed.
void reopen_readable(PathWalk& walk) {
  const int readable = ::openat(walk.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  ::close(walk.fd);
  walk.fd = readable;
}

}  // namespace

PathWalk::PathWalk(PathWalk&& other) noexcept
    : fd(other.fd), shown(std::move(other.shown)), error(other.error), refusal(std::move(other.refusal)) {
  other.fd = -1;
}

PathWalk& PathWalk::operator=(PathWalk&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
    shown = std::move(other.shown);
    error = other.error;
    refusal = std::move(other.refusal);
  }
  return *this;
}

PathWalk::~PathWalk() {
  if (fd >= 0) ::close(fd);
}

int PathWalk::release() {
  const int released = fd;
  fd = -1;
  return released;
}

bool process_may_set_clock() {
  if (::geteuid() == 0) return true;
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_TIME / 32].effective & (1u << (CAP_SYS_TIME % 32))) != 0;
}

std::string holder_problem(const struct stat& st) {
  if (std::string owner = owner_problem(st); !owner.empty()) return owner;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "can be written by others (mode " + octal_mode(st.st_mode) + ")";
  return "";
}

PathRule judged_rule(PathRule when_privileged) { return process_may_set_clock() ? when_privileged : PathRule::kNone; }

PathWalk open_directory_path_at(int from, const std::string& from_shown, const std::string& path, PathRule rule) {
  PathWalk walk = start_at(from, from_shown);
  if (!walk.ok()) return walk;
  int links = 0;
  if (!Walker(walk, rule, links).enter(path)) {
    ::close(walk.release());
    return walk;
  }
  reopen_readable(walk);
  return walk;
}

PathWalk open_directory_path(const std::string& path, PathRule rule) {
  if (rule != PathRule::kFull || (!path.empty() && path[0] == '/')) {
    return open_directory_path_at(AT_FDCWD, "", path, rule);
  }
  // Every directory above the current one is on the way too: followed from / along the current
  // directory's own path, and the relative path from there, shown as it was given.
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    PathWalk walk;
    walk.error = errno;
    return walk;
  }
  PathWalk walk = open_directory_path_at(AT_FDCWD, "", std::string(buffer.data()) + "/" + path, rule);
  if (walk.ok()) walk.shown = path.empty() ? "" : path.back() == '/' ? path : path + "/";
  return walk;
}

bool follow_links_at(PathWalk& walk, std::string& name, PathRule rule, int& links) {
  return Walker(walk, rule, links).settle(name);
}

std::string untrusted_files_reason(int directory_fd, const std::string& shown_directory,
                                   const std::string& data_file_name) {
  const std::string directory = shown_directory.empty() ? "." : shown_directory;
  struct stat st {};
  if (::fstat(directory_fd, &st) != 0) {
    return "the data directory " + directory + " cannot be examined: " + std::strerror(errno);
  }
  if (std::string problem = holder_problem(st); !problem.empty()) {
    return "the data directory " + directory + " " + problem;
  }

  const std::string file = shown_directory + data_file_name;
  if (::fstatat(directory_fd, data_file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return "";  // to be created by this run
    return "the data file " + file + " cannot be examined: " + std::strerror(errno);
  }
  if (!S_ISLNK(st.st_mode)) {
    if (std::string problem = holder_problem(st); !problem.empty()) return "the data file " + file + " " + problem;
    return "";
  }
  PathWalk walk = start_at(directory_fd, shown_directory);
  std::string name = data_file_name;
  int links = 0;
  if (!walk.ok() || !follow_links_at(walk, name, PathRule::kFull, links)) {
    if (!walk.refusal.empty()) return "the data file " + file + " leads through " + walk.refusal;
    return "the data file " + file + " is a link that leads nowhere";
  }
  if (::fstatat(walk.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return "the data file " + file + " is a link that leads nowhere";
  }
  if (std::string problem = holder_problem(st); !problem.empty()) return "the data file " + file + " " + problem;
  struct stat dir {};
  if (::fstat(walk.fd, &dir) != 0) return "the data file's directory " + walk.shown + " cannot be examined";
  if (std::string problem = holder_problem(dir); !problem.empty()) {
    return "the data file's directory " + walk.shown + " " + problem;
  }
  return "";
}

}  // namespace tks

// A process that may set the clock takes no orders from files that others can write. The data
// file decides what ticksmith does as root: how far it moves the clocks and which battery-clock
// command it runs through the shell. So, as cron and sshd judge their own files, such a process
// uses the data directory and the data file only when they belong to root or to the user it runs
// as and nobody else can write them.
//
// A judgement of a path is worth nothing if the path is opened again afterwards: whoever can
// change a directory on the way, or a link, can make the second lookup land elsewhere. So the
// data directory is opened once, one component at a time, every directory on the way judged as
// it is entered and every link judged before it is followed; its files are then reached through
// that descriptor (see DirectoryAnchor in file_io.h).
#pragma once

#include <string>

struct stat;

namespace tks {

// True when the process runs as root or holds CAP_SYS_TIME in its effective set.
bool process_may_set_clock();

// How strictly a path is judged on the way.
enum class PathRule {
  kNone,   // links are followed and nothing is judged
  kLinks,  // every link must belong to root or to this user, in a directory that passes kFull
  // ... and so must every directory on the way: it belongs to root or to this user, and nobody
  // else can write it unless it is sticky (as /tmp is), where nobody can remove or rename what
  // is not theirs.
  kFull,
};

// Why a file or directory with this status is not one to take orders from ("belongs to user N,
// neither to root nor to the user this run is", "can be written by others (mode 0664)"), or "".
std::string holder_problem(const struct stat& st);

// What the rule calls for in a process: kFull or kLinks when it may set the clock, else kNone.
PathRule judged_rule(PathRule when_privileged);

// The outcome of following a path by hand.
struct PathWalk {
  int fd = -1;          // the directory reached (O_PATH, or O_RDONLY when it could be read), or -1
  std::string shown;    // its path as followed, for messages, ending in "/" (empty: the current one)
  int error = 0;        // errno when the path cannot be followed
  std::string refusal;  // when the rule refused a link or a directory: "the link L, which ..."

  PathWalk() = default;
  PathWalk(PathWalk&& other) noexcept;
  PathWalk& operator=(PathWalk&& other) noexcept;
  PathWalk(const PathWalk&) = delete;
  PathWalk& operator=(const PathWalk&) = delete;
  ~PathWalk();
  bool ok() const { return fd >= 0; }
  int release();
};

// Opens the directory `path` (relative paths from the current directory), following it one
// component at a time with `rule`. Under kFull the directories above the current one are judged
// too (a relative path is followed from / along the current directory's own path).
PathWalk open_directory_path(const std::string& path, PathRule rule);

// The same from an open directory `from` (shown as `from_shown`, ending in "/" or empty).
PathWalk open_directory_path_at(int from, const std::string& from_shown, const std::string& path, PathRule rule);

// Follows the links that stand at `name` in `walk`'s directory, by hand and judged by `rule`,
// until `walk` holds the directory where the file itself is and `name` its name there: a
// regular file, something else that is not a link, or nothing yet. A link's target that names a
// directory ("x/", "..") is error EISDIR. Returns false with walk.error or walk.refusal set.
// `links` counts the links followed (ELOOP past 40).
bool follow_links_at(PathWalk& walk, std::string& name, PathRule rule, int& links);

// Why a run that may set the clock must not use the data directory (open as `directory_fd`,
// shown as `shown_directory`: empty for the current one, else ending in "/") and the data file
// `data_file_name` in it, or "" when it may. A data file that does not exist yet passes (it will
// be created by this process); one that is a symbolic link is judged link by link, and its
// final directory and the file as the directory and the data file are.
std::string untrusted_files_reason(int directory_fd, const std::string& shown_directory,
                                   const std::string& data_file_name);

}  // namespace tks

// What a local user who wants root's ticksmith to take her orders does while root's runs go on,
// for the end-to-end tests that play her (built for the tests only, never installed):
//
//   tks_race_helper exchange A B [LOCK]   swaps the directories (or files) A and B with
//                                         renameat2(RENAME_EXCHANGE) as fast as it can; with LOCK
//                                         (the lock file in her own directory), holds a flock on
//                                         it, and when somebody else opens it (root's run, which
//                                         took her directory for its own) stops swapping, lets go
//                                         of the lock so that the run goes on in her directory,
//                                         and swaps again once the run has closed it
//   tks_race_helper repoint LINK T1 T2    points the symbolic link LINK at T1, at T2, at T1, ...
//                                         (a fresh link renamed over it each time)
//
// Either prints "ready" once it can be stopped, runs until SIGTERM or SIGINT, then prints how
// many runs opened her lock file ("caught N") and, on the last line, how many swaps were made,
// how many failed and the first error.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void stop(int) { g_stop = 1; }

// The events of the lock file read so far: opens and closes by others.
struct LockWatch {
  int fd = -1;
  bool opened = false;
  bool closed = false;
  void read_events() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) opened = true;
        if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0) closed = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

int usage() {
  std::fprintf(stderr, "usage: tks_race_helper exchange A B [LOCK] | repoint LINK T1 T2\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::signal(SIGTERM, stop);
  std::signal(SIGINT, stop);
  std::printf("ready\n");
  std::fflush(stdout);
  const std::string command = argv[1];
  long done = 0;
  long failed = 0;
  long caught = 0;  // runs that opened her lock file
  int first_error = 0;
  if (command == "exchange" && (argc == 4 || argc == 5)) {
    int lock = -1;
    LockWatch watch;
    if (argc == 5) {
      lock = ::open(argv[4], O_RDWR | O_CREAT, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::fprintf(stderr, "tks_race_helper: %s: %s\n", argv[4], std::strerror(errno));
        return 1;
      }
      watch.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (watch.fd < 0 || ::inotify_add_watch(watch.fd, argv[4], IN_OPEN | IN_CLOSE) < 0) {
        std::fprintf(stderr, "tks_race_helper: inotify on %s: %s\n", argv[4], std::strerror(errno));
        return 1;
      }
    }
    while (g_stop == 0) {
      if (watch.fd >= 0) {
        watch.read_events();
        if (watch.opened) {
          // A run has opened her lock file through the name it took for its own directory:
          // her directory stays under that name, and the run gets the lock.
          ++caught;
          ::flock(lock, LOCK_UN);
          pollfd p{watch.fd, POLLIN, 0};
          for (int waited = 0; !watch.closed && waited < 100 && g_stop == 0; ++waited) {
            ::poll(&p, 1, 50);
            watch.read_events();
          }
          watch.opened = watch.closed = false;
          ::flock(lock, LOCK_EX);
          watch.read_events();  // her own doings
          watch.opened = watch.closed = false;
          continue;
        }
      }
      if (::renameat2(AT_FDCWD, argv[2], AT_FDCWD, argv[3], RENAME_EXCHANGE) == 0) {
        ++done;
      } else {
        if (first_error == 0) first_error = errno;
        ++failed;
      }
    }
  } else if (command == "repoint" && argc == 5) {
    const std::string fresh = std::string(argv[2]) + ".new";
    for (long i = 0; g_stop == 0; ++i) {
      ::unlink(fresh.c_str());
      if (::symlink(argv[3 + i % 2], fresh.c_str()) == 0 && ::rename(fresh.c_str(), argv[2]) == 0) {
        ++done;
      } else {
        if (first_error == 0) first_error = errno;
        ++failed;
      }
    }
  } else {
    return usage();
  }
  std::printf("caught %ld\n", caught);
  std::printf("%ld %ld %s\n", done, failed, first_error == 0 ? "-" : std::strerror(first_error));
  return 0;
}

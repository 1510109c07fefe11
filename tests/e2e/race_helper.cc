// What a local user who wants root's ticksmith to take her orders does while root's runs go on,
// for the end-to-end tests that play her (built for the tests only, never installed):
//
//   tks_race_helper exchange A B [LOCK]   swaps the directories (or files) A and B with
//                                         renameat2(RENAME_EXCHANGE) as fast as it can; with LOCK,
//                                         holds a flock on it all the while
//   tks_race_helper repoint LINK T1 T2    points the symbolic link LINK at T1, at T2, at T1, ...
//                                         (a fresh link renamed over it each time)
//
// Either prints "ready" once it can be stopped, runs until SIGTERM or SIGINT, then prints how
// many swaps were made, how many failed and the first error.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void stop(int) { g_stop = 1; }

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
  int first_error = 0;
  if (command == "exchange" && (argc == 4 || argc == 5)) {
    if (argc == 5) {
      const int lock = ::open(argv[4], O_RDWR | O_CREAT, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::fprintf(stderr, "tks_race_helper: %s: %s\n", argv[4], std::strerror(errno));
        return 1;
      }
    }
    while (g_stop == 0) {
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
  std::printf("%ld %ld %s\n", done, failed, first_error == 0 ? "-" : std::strerror(first_error));
  return 0;
}

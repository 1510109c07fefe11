// The signals that end a run (a stop from systemd, a hang-up, Ctrl-C, SIGQUIT), held back while a
// clock change and what must follow it are done: one that comes meanwhile waits, and is delivered
// when the hold goes. (SIGKILL cannot wait: nothing can keep it from parting a clock change from
// what follows it.)
#pragma once

#include <signal.h>

namespace tks {

class TerminationHold {
 public:
  TerminationHold() {
    sigset_t set = termination_signals();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  // Holds nest: each gives back the mask it found, so an inner one never lets a signal through
  // that an outer one still holds.
  ~TerminationHold() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;

  static sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
    return set;
  }

 private:
  sigset_t saved_;
};

}  // namespace tks

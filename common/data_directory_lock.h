// One holder of a TKS directory at a time. ticksmith A holds it for its whole run, the
// interactive program for its whole session (the accessory it starts shares its holding), and
// tksmodem started alone for its call, so two programs can never both read the data file, change
// it and write their own stale copy back.
//
// The lock is an advisory flock() on "tksdata.lck" in the directory. The file itself means
// nothing: it is created when missing and never removed, and a holder that dies (even by
// SIGKILL) lets go with its last descriptor, so a lock is never left behind.
#pragma once

#include <string>

namespace tks {

class DataDirectoryLock {
 public:
  enum class Outcome {
    kHeld,         // this process holds the directory
    kBusy,         // another process held it for the whole wait
    kNoDirectory,  // the directory does not exist: nothing to lock, nothing to protect
    kNoAccess,     // the lock file belongs to another user who keeps it to himself (see below)
    kFailed,       // the lock file cannot be used (see failure())
  };

  // Only the owner of the lock file may open it, so that no other user can hold the lock and
  // keep the owner's runs waiting. Another user's run (not root: root opens any file) then goes
  // on without it: it cannot write the owner's files either, unless the owner made them writable
  // for all, which a run that may set the clock refuses.
  //
  // Takes the lock of the directory (a TKS directory: empty for the current one, else ending in
  // "/"), waiting up to wait_seconds while another process holds it. A descriptor that a parent
  // holding the same lock left open for this process (the accessory started from ticksmith) is
  // used as it stands: parent and child are then one holder.
  DataDirectoryLock(const std::string& tks_directory, double wait_seconds);
  ~DataDirectoryLock();
  DataDirectoryLock(const DataDirectoryLock&) = delete;
  DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

  Outcome outcome() const { return outcome_; }
  const std::string& path() const { return path_; }
  // Why kFailed: "PATH: reason".
  const std::string& failure() const { return failure_; }

  // While one of these lives, a child process started now inherits the holding (the descriptor
  // stays open across exec, and TKS_LOCK_FD names it).
  class SharedWithChild {
   public:
    explicit SharedWithChild(const DataDirectoryLock& lock);
    ~SharedWithChild();
    SharedWithChild(const SharedWithChild&) = delete;
    SharedWithChild& operator=(const SharedWithChild&) = delete;

   private:
    int fd_;
  };

 private:
  bool adopt_inherited();

  std::string path_;
  int fd_ = -1;
  Outcome outcome_ = Outcome::kFailed;
  std::string failure_;
};

// The name of the lock file in a TKS directory.
inline constexpr const char* kLockFileName = "tksdata.lck";

// How long ticksmith A waits for another holder: longer than one whole Auto run (a battery-clock
// command of up to 10 s, the wait around midnight of up to 13 s, the RTC seconds), short enough
// that a run beside an interactive session left open ends instead of hanging. TKS_LOCK_WAIT
// (seconds) sets another bound.
double auto_mode_lock_wait();

}  // namespace tks

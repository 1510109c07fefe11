// One holder of a data directory at a time, and the accessory as part of its parent's holding.
#include "common/data_directory_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tks {
namespace {

using Outcome = DataDirectoryLock::Outcome;

class DataDirectoryLockTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tks-lock-XXXXXX";
    directory_ = std::string(mkdtemp(pattern)) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // The outcome of a lock taken in a child process (fork), as the child saw it.
  Outcome outcome_in_child(double wait_seconds) {
    const pid_t child = fork();
    if (child == 0) _exit(static_cast<int>(DataDirectoryLock(directory_, wait_seconds).outcome()));
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<Outcome>(WEXITSTATUS(status));
  }

  std::string directory_;
};

TEST_F(DataDirectoryLockTest, ASecondHolderWaitsItsBoundAndIsTurnedAway) {
  {
    const DataDirectoryLock first(directory_, 0);
    ASSERT_EQ(first.outcome(), Outcome::kHeld);
    EXPECT_EQ(DataDirectoryLock(directory_, 0.2).outcome(), Outcome::kBusy);  // in this process too
    EXPECT_EQ(outcome_in_child(0.2), Outcome::kBusy);
  }
  EXPECT_EQ(outcome_in_child(0), Outcome::kHeld);  // let go with the holder
  struct stat st {};
  ASSERT_EQ(stat((directory_ + kLockFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // nobody else can open it to hold it
}

TEST_F(DataDirectoryLockTest, AWaitingHolderGetsTheLockWhenTheFirstEnds) {
  const pid_t holder = fork();
  if (holder == 0) {
    const DataDirectoryLock lock(directory_, 0);
    usleep(300000);
    _exit(lock.outcome() == Outcome::kHeld ? 0 : 1);
  }
  usleep(100000);
  EXPECT_EQ(DataDirectoryLock(directory_, 30).outcome(), Outcome::kHeld);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DataDirectoryLockTest, AChildStartedWhileTheHoldingIsSharedIsTheSameHolder) {
  const DataDirectoryLock parent(directory_, 0);
  ASSERT_EQ(parent.outcome(), Outcome::kHeld);
  {
    const DataDirectoryLock::SharedWithChild shared(parent);
    EXPECT_EQ(outcome_in_child(0), Outcome::kHeld);
  }
  // Shared no more: a child is another holder, and so is one that names a descriptor of its own.
  EXPECT_EQ(outcome_in_child(0), Outcome::kBusy);
  setenv("TKS_LOCK_FD", "0", 1);
  EXPECT_EQ(outcome_in_child(0), Outcome::kBusy);
  unsetenv("TKS_LOCK_FD");
}

TEST_F(DataDirectoryLockTest, WhatCannotBeLockedIsSaid) {
  EXPECT_EQ(DataDirectoryLock(directory_ + "missing/", 0).outcome(), Outcome::kNoDirectory);
  EXPECT_FALSE(std::filesystem::exists(directory_ + "missing"));
  ASSERT_EQ(mkfifo((directory_ + kLockFileName).c_str(), 0600), 0);
  const DataDirectoryLock fifo(directory_, 0);  // must not block
  EXPECT_EQ(fifo.outcome(), Outcome::kFailed);
  EXPECT_NE(fifo.failure().find("not a regular file"), std::string::npos) << fifo.failure();
}

}  // namespace
}  // namespace tks

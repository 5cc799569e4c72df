/*
 * Checks that only one RunLock at a time holds a lock file, that a refused one can name the
 * holder's pid, and that the lock goes when its holder is destroyed or killed.
 */
#include "platform/run_lock.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;

TEST(RunLockTest, ASecondHolderIsRefusedAndLearnsThePid) {
  TempDir dir;
  // Held by pointer so that reset() can destroy the holder while second lives on.
  auto first = std::make_unique<RunLock>(dir.File("tavrin.lock"));
  RunLock second(dir.File("tavrin.lock"));
  ASSERT_TRUE(first->TryLock());
  EXPECT_FALSE(second.TryLock());
  EXPECT_EQ(second.HolderPid(), ::getpid());
  first.reset();
  EXPECT_TRUE(second.TryLock());
}

TEST(RunLockTest, AKilledHolderLeavesNoLockBehind) {
  TempDir dir;
  const std::string path = dir.File("tavrin.lock");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunLock lock(path);
    const char ok = lock.TryLock() ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  // Waits until the child has tried the lock; without this the parent could get there first.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, '1');
  RunLock lock(path);
  EXPECT_FALSE(lock.TryLock());
  EXPECT_EQ(lock.HolderPid(), child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The waitpid above matters: kill only sends the signal, and the child could still hold the
  // lock.
  EXPECT_TRUE(lock.TryLock());
  EXPECT_EQ(lock.HolderPid(), ::getpid());
}

TEST(RunLockTest, AFolderThatCannotHoldTheFileIsAnError) {
  TempDir dir;
  EXPECT_THROW(RunLock(dir.File("missing/tavrin.lock")), EFileError);
}

}  // namespace
}  // namespace tavrin

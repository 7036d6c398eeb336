// The run lock: one holder at a time, and who holds it told without taking it.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace platform {
namespace {

TEST(RunLock, OneHolderAndWhoItIs) {
  testsupport::TempDir dir("pelrix_lock_");
  ASSERT_FALSE(dir.path().empty());
  const char* path = dir.path().c_str();
  EXPECT_EQ(run_lock_holder(path), 0);

  // Another process holds it: this one is busy, and told who holds it.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  if (child == 0) {
    char byte = run_lock_take(path) == RunLock::held ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  EXPECT_EQ(run_lock_holder(path), child);
  EXPECT_EQ(run_lock_take(path), RunLock::busy);
  EXPECT_EQ(run_lock_holder(path), child);  // asking did not take it
  ASSERT_EQ(::write(done[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(run_lock_holder(path), 0);  // it went with its holder

  EXPECT_EQ(run_lock_take(path), RunLock::held);
  EXPECT_EQ(run_lock_holder(path), ::getpid());
  run_lock_release();
  EXPECT_EQ(run_lock_holder(path), 0);
  EXPECT_EQ(run_lock_holder((dir.path() / "missing").c_str()), -1);
  EXPECT_EQ(run_lock_take((dir.path() / "missing").c_str()), RunLock::unavailable);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace platform

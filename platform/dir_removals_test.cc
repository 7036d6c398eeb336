// Deletions on helper threads: every entry given is deleted or said to stay, whatever the
// number of helpers; they go through the file calls with signals blocked; an exit waits
// for them.
#include "platform/dir_removals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dir_changes.h"
#include "platform/file_calls.h"
#include "platform/process.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::atomic<int> unlinks{0};
std::atomic<int> unblocked{0};  // calls made with SIGINT or SIGTERM deliverable
std::atomic<int> pause_ms{0};

int counted_unlinkat(int dir, const char* name, int flags) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  if (!sigismember(&now, SIGINT) || !sigismember(&now, SIGTERM)) ++unblocked;
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms.load()));
  ++unlinks;
  return ::unlinkat(dir, name, flags);
}

int system_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

const FileCalls kCounted = {system_open, ::write, ::fsync, ::renameat2, counted_unlinkat};

bool refuse_keep(const char* dos_name) {
  return std::strstr(dos_name, "KEEP") != nullptr;
}

class DirRemovals : public testsupport::InTempDir {
 protected:
  DirRemovals() : InTempDir("pelrix_removals_") {}
  void SetUp() override {
    InTempDir::SetUp();
    unlinks = 0;
    unblocked = 0;
    pause_ms = 0;
    set_file_calls(&kCounted);
  }
  void TearDown() override {
    set_file_calls(nullptr);
    set_change_refusal(nullptr);
    set_removal_threads(kRemovalThreads);
    InTempDir::TearDown();
  }
};

TEST_F(DirRemovals, EveryNameIsDeletedOrSaidToStayWhateverTheHelpers) {
  for (int threads : {0, 1, kRemovalThreads, 32}) {
    SCOPED_TRACE(std::to_string(threads) + " helpers");
    fs::create_directory("in");
    std::vector<std::string> names;
    std::vector<int> errors;
    for (int i = 0; i < 200; ++i) {
      // Every seventh is refused by the seam, every eleventh is not there at all.
      std::string name = (i % 7 == 0 ? "KEEP" : "M") + std::to_string(1000 + i);
      if (i % 11 != 0) testsupport::write_file("in/" + name, "x");
      names.push_back(name);
      errors.push_back(i % 7 == 0 ? EACCES : i % 11 == 0 ? ENOENT : 0);
    }
    set_change_refusal(refuse_keep);
    set_removal_threads(threads);
    unlinks = 0;
    unblocked = 0;
    OpenDirectory* dir = directory_open("IN");
    ASSERT_NE(dir, nullptr);
    removals_start(dir, names);
    EXPECT_EQ(removals_finish(), errors);
    directory_close(dir);

    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(fs::exists("in/" + names[i]), i % 7 == 0 && i % 11 != 0) << names[i];
    }
    // Refused names never reach the system; every other one does, through the table.
    EXPECT_EQ(unlinks, static_cast<int>(names.size()) - 29);
    if (threads > 0) {
      EXPECT_EQ(unblocked, 0);
    }
    EXPECT_TRUE(removals_finish().empty());  // nothing is under way any more
    fs::remove_all("in");
  }
}

TEST_F(DirRemovals, StartingAgainWaitsForTheDeletionsUnderWay) {
  fs::create_directory("in");
  for (const char* name : {"A", "B", "C", "D"})
    testsupport::write_file(std::string("in/") + name, "x");
  OpenDirectory* dir = directory_open("IN");
  ASSERT_NE(dir, nullptr);
  pause_ms = 20;
  removals_start(dir, {"A", "B"});
  removals_start(dir, {"C", "D"});
  // The first set is done (its outcome is not kept), the second is the one under way.
  EXPECT_FALSE(fs::exists("in/A"));
  EXPECT_FALSE(fs::exists("in/B"));
  EXPECT_EQ(removals_finish(), (std::vector<int>{0, 0}));
  EXPECT_TRUE(fs::is_empty("in"));
  directory_close(dir);
}

// A joinable helper left at exit would end the process through std::terminate.
TEST_F(DirRemovals, AnExitWaitsForTheDeletionsUnderWay) {
  fs::create_directory("in");
  for (int i = 0; i < 8; ++i) testsupport::write_file("in/M" + std::to_string(i), "x");
  pid_t child = ::fork();
  if (child == 0) {
    OpenDirectory* dir = directory_open("IN");
    if (dir == nullptr) ::_exit(120);
    pause_ms = 30;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) names.push_back("M" + std::to_string(i));
    removals_start(dir, names);
    exit_process(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(fs::is_empty("in"));
}

}  // namespace
}  // namespace platform

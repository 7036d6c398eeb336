// What a connection leaves beside the files: its mark while it lives, and, when its
// process dies in the middle of a commit over several files, a super-journal. Opening a
// file removes what dead connections left there once SQLite's recovery no longer needs
// it, and never what a live connection's commit or a hot journal still needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"
#include "testsupport/sqlite_shim.h"

namespace recman {
namespace {

using test::Block;
using testsupport::install_shim;
using testsupport::kOpenFile;
using testsupport::kSync;
using testsupport::kWrite;
using testsupport::names_in;
using testsupport::shim;
using testsupport::wait_for;

std::int16_t transaction(Engine& e, int op) {
  return e.call(op, nullptr, nullptr, nullptr, nullptr, 0);
}

bool has_super_journal(const std::string& dir) {
  for (const std::string& n : names_in(dir))
    if (n.find("-mj") != std::string::npos) return true;
  return false;
}

// A.DAT and C.DAT, each with a 4-byte key; the commit under test inserts "aaaa" and "cccc".
struct TwoFiles {
  test::ScratchDir dir;
  std::string a = dir.file("A.DAT"), c = dir.file("C.DAT");
  TwoFiles() {
    Engine e;
    for (const std::string& p : {a, c})
      EXPECT_EQ(test::create(e, p, test::file_spec(4, {{{1, 4}}})), kSuccess);
  }
};

// The child: one commit over both files, the shim armed for the commit only. Its exit
// status is End's status; through `report` it writes the number of calls the commit made.
[[noreturn]] void commit_child(const TwoFiles& files, int report) {
  install_shim();
  int code = 0;
  {
    Engine e;
    Block a{e}, c{e};
    code = a.open(files.a);
    if (!code) code = c.open(files.c);
    if (!code) code = transaction(e, kBeginTransaction);
    if (!code) code = a.insert("aaaa");
    if (!code) code = c.insert("cccc");
    shim.armed = true;
    if (!code) code = transaction(e, kEndTransaction);
    shim.armed = false;
    if (report >= 0 && write(report, &shim.calls, sizeof shim.calls) != sizeof shim.calls)
      code = 100;
  }
  _exit(code);
}

// How many calls that change files one commit over the two files makes.
int calls_of_a_commit() {
  TwoFiles files;
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) commit_child(files, fds[1]);
  close(fds[1]);
  int calls = 0;
  EXPECT_EQ(read(fds[0], &calls, sizeof calls), static_cast<ssize_t>(sizeof calls));
  close(fds[0]);
  int status = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return calls;
}

// Killed at every call of the commit in turn, with the files opened again one at a time
// in either order: both inserts are in or neither, and once both files have been opened
// nothing is left beside them. A super-journal that a still-hot journal of the file not
// yet opened needs must survive the first open, or that file would be taken as committed.
TEST(Leftovers, AKillAtAnyPointOfAMultiFileCommitLeavesNothingOnceTheFilesAreOpened) {
  const int calls = calls_of_a_commit();
  ASSERT_GT(calls, 8);
  int left_super_journals = 0;
  for (int kill_at = 1; kill_at <= calls + 1; ++kill_at) {
    for (bool a_first : {true, false}) {
      SCOPED_TRACE("killed at call " + std::to_string(kill_at) +
                   (a_first ? ", A first" : ", C first"));
      TwoFiles files;
      shim.kill_at = kill_at;
      pid_t pid = fork();
      if (pid == 0) commit_child(files, -1);
      int status = wait_for(pid);
      ASSERT_TRUE(kill_at > calls ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                  : WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      if (has_super_journal(files.dir.path())) ++left_super_journals;
      {
        Engine e;
        Block first{e}, second{e};
        ASSERT_EQ(first.open(a_first ? files.a : files.c), kSuccess);
        ASSERT_EQ(second.open(a_first ? files.c : files.a), kSuccess);
        Block& a = a_first ? first : second;
        Block& c = a_first ? second : first;
        std::int16_t in_a = a.get(kGetEqual, 0, "aaaa"), in_c = c.get(kGetEqual, 0, "cccc");
        EXPECT_EQ(in_a, in_c) << "the commit is in one file and not the other";
        if (kill_at > calls) {
          EXPECT_EQ(in_a, kSuccess);
        }
      }
      EXPECT_EQ(names_in(files.dir.path()), (std::vector<std::string>{"A.DAT", "C.DAT"}));
    }
  }
  shim.kill_at = INT_MAX;
  std::printf("a commit over two files makes %d file calls; %d of %d kills left a super-journal\n",
              calls, left_super_journals, 2 * calls);
  EXPECT_GT(left_super_journals, 0) << "no kill left a super-journal: the sweep shows nothing";
}

// A live connection's commit, stopped where its super-journal exists: another opening a
// file beside it leaves the super-journal and the mark alone, and the commit completes.
struct PauseCase {
  const char* name;
  int kind;  // the call after which the commit stops
  const char* file;
};

const PauseCase kPauseCases[] = {
    {"the super-journal just made, still empty", kOpenFile, "-mj"},
    {"the super-journal written", kWrite, "-mj"},
    {"the super-journal synced, no journal names it yet", kSync, "-mj"},
    {"the first journal names it", kSync, "A.DAT-journal"},
};

TEST(Leftovers, ALiveCommitKeepsItsSuperJournal) {
  for (const PauseCase& c : kPauseCases) {
    SCOPED_TRACE(c.name);
    TwoFiles files;
    std::string other = files.dir.file("B.DAT");
    {
      Engine e;
      ASSERT_EQ(test::create(e, other, test::file_spec(4, {{{1, 4}}})), kSuccess);
    }
    int paused[2], resume[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resume), 0);
    shim.pause_kind = c.kind;
    shim.pause_name = c.file;
    shim.paused_fd = paused[1];
    shim.resume_fd = resume[0];
    pid_t pid = fork();
    if (pid == 0) commit_child(files, -1);
    shim.pause_kind = -1;
    char byte = 0;
    ASSERT_EQ(read(paused[0], &byte, 1), 1);
    std::vector<std::string> before = names_in(files.dir.path());
    ASSERT_TRUE(has_super_journal(files.dir.path()));
    {
      Engine e;
      Block b{e};
      ASSERT_EQ(b.open(other), kSuccess);                               // cleans up beside B.DAT
      EXPECT_EQ(names_in(files.dir.path()).size(), before.size() + 1);  // its own mark only
    }
    EXPECT_EQ(names_in(files.dir.path()), before);
    ASSERT_EQ(write(resume[1], &byte, 1), 1);
    int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the commit failed";
    Engine e;
    Block a{e}, cc{e};
    ASSERT_EQ(a.open(files.a), kSuccess);
    ASSERT_EQ(cc.open(files.c), kSuccess);
    EXPECT_EQ(a.get(kGetEqual, 0, "aaaa"), kSuccess);
    EXPECT_EQ(cc.get(kGetEqual, 0, "cccc"), kSuccess);
    for (int fd : {paused[0], paused[1], resume[0], resume[1]}) close(fd);
  }
}

// Marks and super-journals that were not made by a commit under test: a dead
// connection's mark goes; a live one's stays, with its super-journal; a super-journal
// without a mark (as connections left them before they had marks) goes only when no
// journal names it and it is old enough.
TEST(Leftovers, MarksOfDeadConnectionsGoAndUnmarkedSuperJournalsOnlyWhenOld) {
  test::ScratchDir dir;
  std::string path = dir.file("F.DAT");
  {
    Engine e;
    ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4}}})), kSuccess);
  }
  // A connection killed while it had the file open leaves its mark.
  pid_t pid = fork();
  if (pid == 0) {
    Engine e;
    Block b{e};
    if (b.open(path) != kSuccess) _exit(1);
    raise(SIGKILL);
  }
  ASSERT_TRUE(WIFSIGNALED(wait_for(pid)));
  std::vector<std::string> left = names_in(dir.path());
  ASSERT_EQ(left.size(), 2u);
  const std::string dead_mark = left[0];
  ASSERT_EQ(dead_mark.rfind(".recman-", 0), 0u);

  // A live connection of this process, and a super-journal named after its mark.
  Engine live;
  Block held{live};
  ASSERT_EQ(held.open(path), kSuccess);
  std::string live_mark;
  for (const std::string& n : names_in(dir.path()))
    if (n.rfind(".recman-", 0) == 0 && n != dead_mark) live_mark = n;
  ASSERT_FALSE(live_mark.empty());
  auto make = [&](const std::string& name, bool old) {
    std::ofstream(dir.file(name)) << "";
    if (old) {
      struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0);
    }
  };
  const std::string live_super = live_mark + "-mj0A1B2C9D3";
  const std::string young = ".recman-Young1-mj0A1B2C9D3";
  const std::string old = ".recman-OldOne-mj0A1B2C9D3";
  const std::string named = ".recman-Named1-mj0A1B2C9D3";
  make(live_super, true);
  make(young, false);
  make(old, true);
  make(named, true);
  // A hot journal of G.DAT that names the last one: SQLite's pointer at the journal's end.
  {
    std::string super = dir.file(named);
    std::string journal = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";  // a header: the journal is hot
    journal.resize(512, '\0');
    journal += std::string("\0\0\x40\x01", 4) + super;
    std::uint32_t n = static_cast<std::uint32_t>(super.size()), sum = 0;
    for (char ch : super) sum += static_cast<std::uint32_t>(static_cast<int>(ch));
    for (std::uint32_t v : {n, sum})
      for (int i = 3; i >= 0; --i) journal.push_back(static_cast<char>(v >> (8 * i)));
    journal += "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
    std::ofstream(dir.file("G.DAT-journal"), std::ios::binary) << journal;
  }

  Engine e;
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  std::set<std::string> now;
  for (const std::string& n : names_in(dir.path())) now.insert(n);
  EXPECT_EQ(now.count(dead_mark), 0u) << "the dead connection's mark is left";
  EXPECT_EQ(now.count(live_mark), 1u) << "a live connection's mark went";
  EXPECT_EQ(now.count(live_super), 1u) << "a live connection's super-journal went";
  EXPECT_EQ(now.count(young), 1u) << "an unmarked super-journal went before its time";
  EXPECT_EQ(now.count(old), 0u) << "an old unmarked super-journal no journal names is left";
  EXPECT_EQ(now.count(named), 1u) << "a super-journal that a hot journal names went";
  ASSERT_EQ(held.close(), kSuccess);
  EXPECT_EQ(names_in(dir.path()).size(), now.size() - 1) << "a connection left its mark";
}
}  // namespace
}  // namespace recman

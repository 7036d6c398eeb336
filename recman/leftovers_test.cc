// What a connection leaves beside the files: its mark while it lives, and, when its
// process dies in the middle of a commit over several files, a super-journal. Opening a
// file removes what dead connections left there once SQLite's recovery no longer needs
// it, and never what a live connection's commit or a hot journal still needs.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <set>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

// ---- a shim over SQLite's file layer, armed in a child process ----
//
// Once armed, it counts the calls that change files (open, write, sync, truncate,
// delete). At call number kill_at the process dies by SIGKILL before the call is made;
// after a call of kind pause_kind on a file whose name holds pause_name, it tells the
// parent through a pipe and waits for a byte before it goes on.

enum Kind { kOpenFile, kWrite, kSync, kTruncate, kDelete };

struct Shim {
  bool armed = false;
  int calls = 0;
  int kill_at = INT_MAX;
  int pause_kind = -1;
  const char* pause_name = "";
  int paused_fd = -1, resume_fd = -1;
} shim;

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs shim_vfs;

struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  char name[512];
};

void before(Kind) {
  if (shim.armed && ++shim.calls == shim.kill_at) raise(SIGKILL);
}
void after(Kind kind, const char* name) {
  if (!shim.armed || kind != shim.pause_kind || !std::strstr(name, shim.pause_name)) return;
  shim.pause_kind = -1;  // once
  char byte = 1;
  if (write(shim.paused_fd, &byte, 1) != 1 || read(shim.resume_fd, &byte, 1) != 1) _exit(3);
}

ShimFile* of(sqlite3_file* f) {
  return reinterpret_cast<ShimFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
  return of(f)->real;
}
int shim_close(sqlite3_file* f) {
  return real(f)->pMethods->xClose(real(f));
}
int shim_read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return real(f)->pMethods->xRead(real(f), p, n, at);
}
int shim_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  before(kWrite);
  int rc = real(f)->pMethods->xWrite(real(f), p, n, at);
  after(kWrite, of(f)->name);
  return rc;
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) {
  before(kTruncate);
  int rc = real(f)->pMethods->xTruncate(real(f), size);
  after(kTruncate, of(f)->name);
  return rc;
}
int shim_sync(sqlite3_file* f, int flags) {
  before(kSync);
  int rc = real(f)->pMethods->xSync(real(f), flags);
  after(kSync, of(f)->name);
  return rc;
}
int shim_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int shim_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int shim_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int shim_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int shim_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int shim_sector(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int shim_device(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: no shared memory and no memory mapping, which rollback journals do not use.
const sqlite3_io_methods kShimMethods = {
    1,         shim_close,  shim_read,     shim_write,   shim_truncate, shim_sync,   shim_size,
    shim_lock, shim_unlock, shim_reserved, shim_control, shim_sector,   shim_device, nullptr,
    nullptr,   nullptr,     nullptr,       nullptr,      nullptr};

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  before(kOpenFile);
  ShimFile* s = of(f);
  s->real = reinterpret_cast<sqlite3_file*>(s + 1);
  std::snprintf(s->name, sizeof s->name, "%s", name ? name : "");
  int rc = real_vfs->xOpen(real_vfs, name, s->real, flags, out_flags);
  s->base.pMethods = rc == SQLITE_OK ? &kShimMethods : nullptr;
  after(kOpenFile, s->name);
  return rc;
}
int shim_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  before(kDelete);
  int rc = real_vfs->xDelete(real_vfs, name, sync_dir);
  after(kDelete, name);
  return rc;
}

void install_shim() {
  real_vfs = sqlite3_vfs_find(nullptr);
  shim_vfs = *real_vfs;
  shim_vfs.zName = "recman-leftovers-shim";
  shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs->szOsFile;
  shim_vfs.xOpen = shim_open;
  shim_vfs.xDelete = shim_delete;
  sqlite3_vfs_register(&shim_vfs, 1);
}

std::int16_t transaction(Engine& e, int op) {
  return e.call(op, nullptr, nullptr, nullptr, nullptr, 0);
}

// The names in dir, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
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

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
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

// A Create in a child: NEW.DAT in dir, the shim armed for the Create only. Through
// `report` it writes the number of calls the Create made; its exit status is Create's.
[[noreturn]] void create_child(const std::string& dir, int report) {
  install_shim();
  Engine e;
  shim.armed = true;
  std::int16_t status = test::create(e, dir + "/NEW.DAT", test::file_spec(4, {{{1, 4}}}));
  shim.armed = false;
  if (report >= 0 && write(report, &shim.calls, sizeof shim.calls) != sizeof shim.calls) _exit(100);
  _exit(status);
}

// Killed at every call of a Create in turn: opening a file beside it removes the file the
// Create was laying out and its journal, and leaves files of other names alone. A live
// Create's file stays while another opens a file beside it.
TEST(Leftovers, WhatACreateThatDiedWasLayingOutGoes) {
  test::ScratchDir dir;
  const std::string other = dir.file("F.DAT");
  {
    Engine e;
    ASSERT_EQ(test::create(e, other, test::file_spec(4, {{{1, 4}}})), kSuccess);
  }
  // Names like Create's that are not its files.
  std::ofstream(dir.file("NOTES.TXT.new-abc123")) << "some text of the sysop's";
  std::ofstream(dir.file("NOTES.TXT.new-xyz")) << "";
  const std::vector<std::string> kept = names_in(dir.path());

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) create_child(dir.path(), fds[1]);
  close(fds[1]);
  int calls = 0;
  ASSERT_EQ(read(fds[0], &calls, sizeof calls), static_cast<ssize_t>(sizeof calls));
  close(fds[0]);
  ASSERT_EQ(WEXITSTATUS(wait_for(pid)), 0);
  ASSERT_GT(calls, 4);
  int left_creations = 0;
  for (int kill_at = 1; kill_at <= calls; ++kill_at) {
    SCOPED_TRACE("killed at call " + std::to_string(kill_at));
    unlink(dir.file("NEW.DAT").c_str());
    shim.kill_at = kill_at;
    pid = fork();
    if (pid == 0) create_child(dir.path(), -1);
    ASSERT_TRUE(WIFSIGNALED(wait_for(pid)));
    if (names_in(dir.path()).size() > kept.size()) ++left_creations;
    Engine e;
    Block b{e};
    ASSERT_EQ(b.open(other), kSuccess);
    ASSERT_EQ(b.close(), kSuccess);
    std::vector<std::string> now = names_in(dir.path());
    if (std::count(now.begin(), now.end(), "NEW.DAT")) {
      // Put in place before the kill: it is whole.
      Block made{e};
      EXPECT_EQ(made.open(dir.file("NEW.DAT")), kSuccess);
      now.erase(std::find(now.begin(), now.end(), "NEW.DAT"));
    }
    EXPECT_EQ(now, kept);
  }
  shim.kill_at = INT_MAX;
  std::printf("a Create makes %d file calls; %d kills left its files\n", calls, left_creations);
  EXPECT_GT(left_creations, 0) << "no kill left a file of a Create: the sweep shows nothing";

  unlink(dir.file("NEW.DAT").c_str());
  int paused[2], resume[2];
  ASSERT_EQ(pipe(paused), 0);
  ASSERT_EQ(pipe(resume), 0);
  shim.pause_kind = kWrite;
  shim.pause_name = ".new-";
  shim.paused_fd = paused[1];
  shim.resume_fd = resume[0];
  pid = fork();
  if (pid == 0) create_child(dir.path(), -1);
  shim.pause_kind = -1;
  char byte = 0;
  ASSERT_EQ(read(paused[0], &byte, 1), 1);
  std::vector<std::string> before = names_in(dir.path());
  {
    Engine e;
    Block b{e};
    ASSERT_EQ(b.open(other), kSuccess);
  }
  EXPECT_EQ(names_in(dir.path()), before);
  ASSERT_EQ(write(resume[1], &byte, 1), 1);
  EXPECT_EQ(WEXITSTATUS(wait_for(pid)), 0) << "the live Create failed";
  Engine e;
  Block b{e};
  EXPECT_EQ(b.open(dir.file("NEW.DAT")), kSuccess);
  for (int fd : {paused[0], paused[1], resume[0], resume[1]}) close(fd);
}

}  // namespace
}  // namespace recman

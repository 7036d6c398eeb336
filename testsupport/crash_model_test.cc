// The crash model's own rules and its faithfulness: what a power cut keeps and loses, that
// the directory syncs it credits SQLite with are the ones SQLite's unix layer makes, and
// that a recording whose log does not give the tree the run left is refused.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recman/recman.h"
#include "testsupport/crash_model.h"
#include "testsupport/host_files.h"
#include "testsupport/temp_dir.h"

namespace crash {
namespace {

Event change(Op op, std::uint32_t inode, const std::string& name = {},
             const std::string& name2 = {}) {
  Event e;
  e.op = op;
  e.inode = inode;
  e.name = name;
  e.name2 = name2;
  return e;
}

Event write_at(std::uint32_t inode, std::uint64_t offset, std::string data) {
  Event e = change(Op::kWrite, inode);
  e.offset = offset;
  e.data = std::move(data);
  return e;
}

// Every state the rules allow at the end of the events, over many seeds: kill, durable
// only, and power cuts.
std::vector<Disk> states(const Disk& base, const std::vector<Event>& events) {
  Timeline t(base);
  std::string why;
  for (const Event& e : events) EXPECT_TRUE(t.apply(e, &why)) << why;
  std::vector<Disk> out = {t.after_cut(CutKind::kKill, 0, &why),
                           t.after_cut(CutKind::kDurable, 0, &why)};
  for (std::uint64_t seed = 1; seed <= 400; ++seed)
    out.push_back(t.after_cut(CutKind::kPower, seed, &why));
  return out;
}

TEST(CrashModel, WhatASyncMadeDurableIsKeptAndTheRestMayGo) {
  Disk base;
  base.dirs[""] = {{"A", 1}};
  base.files[1] = "old!";
  // A's data synced, then written again; B created and written but never synced.
  std::vector<Event> events = {write_at(1, 0, "new!"),     change(Op::kSyncFile, 1),
                               write_at(1, 4, "more"),     change(Op::kCreate, 2, "B"),
                               write_at(2, 0, "b's data"), change(Op::kSyncFile, 2)};
  events[3].dir = "";
  bool some_b = false, no_b = false, more_kept = false, more_lost = false;
  for (const Disk& d : states(base, events)) {
    ASSERT_EQ(d.dirs.at("").at("A"), 1u);
    const std::string& a = d.files.at(1);
    ASSERT_TRUE(a == "new!" || a == "new!more") << a;  // never the old bytes
    (a == "new!" ? more_lost : more_kept) = true;
    auto b = d.dirs.at("").find("B");
    if (b == d.dirs.at("").end()) {
      no_b = true;
    } else {
      EXPECT_EQ(d.files.at(b->second), "b's data");  // its data synced, its entry not
      some_b = true;
    }
  }
  EXPECT_TRUE(some_b && no_b && more_kept && more_lost);
}

TEST(CrashModel, AnUnsyncedWriteIsKeptWholeTornAtSectorsOrLost) {
  Disk base;
  base.dirs[""] = {{"F", 1}};
  base.files[1] = std::string(2048, 'o');
  std::vector<Event> events = {write_at(1, 0, std::string(2048, 'n'))};
  std::set<std::string> seen;
  for (const Disk& d : states(base, events)) {
    const std::string& f = d.files.at(1);
    ASSERT_EQ(f.size(), 2048u);
    std::string sectors;
    for (std::size_t at = 0; at < f.size(); at += kSectorSize) {
      std::string sector = f.substr(at, kSectorSize);
      ASSERT_TRUE(sector == std::string(kSectorSize, 'o') ||
                  sector == std::string(kSectorSize, 'n'))
          << "a sector neither old nor new";
      sectors += sector[0];
    }
    seen.insert(sectors);
  }
  EXPECT_TRUE(seen.count("nnnn") && seen.count("oooo"));
  EXPECT_GT(seen.size(), 4u) << "no torn write";
}

TEST(CrashModel, EntriesSinceTheDirectorysSyncAreKeptOrLostAloneOrAsAPrefix) {
  Disk base;
  base.dirs["IN"] = {{"M1", 1}, {"M2", 2}};
  base.files = {{1, "one"}, {2, "two"}};
  std::vector<Event> events = {change(Op::kRename, 1, "M1", "C1"),
                               change(Op::kRename, 2, "M2", "C2"), change(Op::kUnlink, 1, "C1")};
  for (Event& e : events) e.dir = "IN";
  std::set<std::string> seen;
  for (const Disk& d : states(base, events)) {
    std::string names;
    for (const auto& [name, inode] : d.dirs.at("IN")) names += name + " ";
    seen.insert(names);
  }
  // Everything, nothing, each prefix, the second rename alone (the first lost), and the
  // first rename with the unlink (the second lost); names in their order.
  for (const char* s : {"C2 ", "M1 M2 ", "C1 M2 ", "C1 C2 ", "C2 M1 ", "M2 "})
    EXPECT_TRUE(seen.count(s)) << s;
  // A file is never under two names.
  for (const std::string& s : seen)
    EXPECT_FALSE(s.find("C1") != std::string::npos && s.find("M1") != std::string::npos) << s;
}

// SQLite's unix layer syncs a directory inside its sync (of a journal it created) and its
// delete (when asked): the model credits a run with exactly the syncs that the unix layer
// makes, counted where it opens the directory to sync it.
int real_directory_syncs = 0;
sqlite3_syscall_ptr real_open_directory = nullptr;
int counting_open_directory(const char* path, int* fd) {
  ++real_directory_syncs;
  return reinterpret_cast<int (*)(const char*, int*)>(real_open_directory)(path, fd);
}

TEST(CrashModel, TheDirectorySyncsCreditedToSQLiteAreTheOnesItMakes) {
  testsupport::TempDir dir("pelrix-crash-model-");
  const std::string root = std::filesystem::canonical(dir.path()).string();
  for (recman::Durability durability : {recman::Durability::kFull, recman::Durability::kNormal}) {
    SCOPED_TRACE(static_cast<int>(durability));
    Recording rec;
    Runner runner = [&](void (*)()) {
      pid_t child = ::fork();
      if (child == 0) {
        sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
        real_open_directory = unix_vfs->xGetSystemCall(unix_vfs, "openDirectory");
        if (real_open_directory == nullptr) ::_exit(3);
        unix_vfs->xSetSystemCall(unix_vfs, "openDirectory",
                                 reinterpret_cast<sqlite3_syscall_ptr>(counting_open_directory));
        // The recording layers, but with SQLite's own syncs made, to be counted.
        install_recorder();
        testsupport::set_file_call_observer(recorder_detail::on_sqlite_call, true);
        {
          recman::Engine engine(recman::Settings{.durability = durability});
          if (testsupport::create_host_files(engine, root) != 0) ::_exit(1);
          // A commit over three files, then one over one file.
          std::uint8_t pos[3][recman::kPositionBlockSize] = {};
          const char* names[] = {"BBSVBL.DAT", "GALMHS.DAT", "GALMSG.DAT"};
          std::uint16_t length = 0;
          for (int i = 0; i < 3; ++i) {
            std::string path = root + "/" + names[i];
            if (engine.call(recman::kOpen, pos[i], nullptr, &length, path.data(), 0) != 0)
              ::_exit(2);
          }
          engine.call(recman::kBeginTransaction, pos[0], nullptr, &length, nullptr, 0);
          std::vector<std::uint8_t> record(host::kVariablesLength, 1);
          for (int i = 0; i < 3; ++i) {
            const std::uint16_t lengths[] = {host::kVariablesLength, host::kGatewayLength,
                                             host::kMessageFixedLength};
            length = lengths[i];
            char key[255] = {};
            engine.call(recman::kInsert, pos[i], record.data(), &length, key, 0);
          }
          engine.call(recman::kEndTransaction, pos[0], nullptr, &length, nullptr, 0);
          record[0] = 2;
          length = host::kVariablesLength;
          char key[255] = {};
          engine.call(recman::kInsert, pos[0], record.data(), &length, key, 0);
        }
        // What the run counted, as a milestone's name.
        milestone(std::to_string(real_directory_syncs));
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    };
    std::filesystem::remove_all(root + "/");
    std::filesystem::create_directory(root);
    rec = record(root, runner);
    ASSERT_EQ(rec.fault, "");
    int credited = 0;
    std::string counted;
    for (const Event& e : rec.events) {
      if (e.op == Op::kSyncDir && e.source == Source::kSqlite) ++credited;
      if (e.op == Op::kMilestone) counted = e.name;
    }
    EXPECT_GT(credited, 0);
    EXPECT_EQ(std::to_string(credited), counted);
  }
}

// A change made past the layers is caught: the log no longer gives the tree the run left.
TEST(CrashModel, ARecordingThatMissedAChangeIsRefused) {
  testsupport::TempDir dir("pelrix-crash-model-");
  const std::string root = std::filesystem::canonical(dir.path()).string();
  ASSERT_TRUE(testsupport::write_file(dir / "A", "a"));
  Recording rec = record(root, [&](void (*prepare)()) {
    pid_t child = ::fork();
    if (child == 0) {
      prepare();
      int fd = ::open((root + "/A").c_str(), O_WRONLY | O_APPEND);
      ssize_t n = fd >= 0 ? ::write(fd, "b", 1) : -1;
      ::_exit(n == 1 ? 0 : 1);
    }
    ::waitpid(child, nullptr, 0);
  });
  EXPECT_NE(rec.fault.find("does not give the tree the run left"), std::string::npos) << rec.fault;
}

}  // namespace
}  // namespace crash

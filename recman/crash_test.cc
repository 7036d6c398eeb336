// Crash loops: a child process writes through the engine and is killed with SIGKILL at
// random moments; the parent reopens the files and checks that nothing committed was
// lost and nothing half-done is visible.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "recman/recman.h"
#include "testsupport/common_layout_file.h"
#include "testsupport/temp_dir.h"

namespace recman {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kRecordLength = 64;

// A record: id (4 bytes, the unsigned binary key), a value (4 bytes), and a fill that
// depends on the id and the file so that a torn or misplaced record shows.
void make_record(std::uint8_t* r, std::uint32_t id, std::uint32_t value, int file) {
  for (int i = 0; i < 4; ++i) {
    r[i] = static_cast<std::uint8_t>(id >> (8 * i));
    r[4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  for (int i = 8; i < kRecordLength; ++i)
    r[i] = static_cast<std::uint8_t>(id * 7u + static_cast<unsigned>(i + 31 * file));
}

std::uint32_t field(const std::uint8_t* r, int at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | r[at + i];
  return v;
}

bool fill_ok(const std::uint8_t* r, int file) {
  std::uint8_t expected[kRecordLength];
  make_record(expected, field(r, 0), field(r, 4), file);
  return std::memcmp(r + 8, expected + 8, kRecordLength - 8) == 0;
}

// One open file of the engine, with the key area for a 4-byte key.
struct File {
  Engine* engine;
  std::uint8_t position[kPositionBlockSize] = {};
  std::uint8_t key[255] = {};
  std::uint8_t data[kRecordLength] = {};
  std::uint16_t length = 0;

  std::int16_t op(int operation, std::uint32_t id = 0) {
    for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(id >> (8 * i));
    length = kRecordLength;
    return engine->call(operation, position, data, &length, key, 0);
  }
};

std::int16_t name_call(Engine& engine, int operation, std::uint8_t* position, void* data,
                       std::uint16_t length, const fs::path& path, std::int8_t key_number) {
  std::uint8_t key[255] = {};
  std::string name = path.string();
  std::memcpy(key, name.data(), std::min(name.size(), sizeof key - 1));
  return engine.call(operation, position, data, &length, key, key_number);
}

// A file of the common layout (FILE.db) with the same key, made with the format's SQL.
void create_common(const fs::path& path) {
  test::CommonFile f;
  f.record_length = kRecordLength;
  f.segments = {{0, 0, 0x100, 14, 0, 4, 0, "", ""}};
  ASSERT_TRUE(test::make_common_file(path.string(), f));
}

void create(const fs::path& path) {
  if (path.extension() == ".db") return create_common(path);
  std::uint8_t spec[32] = {};
  spec[0] = kRecordLength;  // record length
  spec[3] = 0x04;           // page size 1024
  spec[4] = 1;              // one key
  spec[16] = 1;             // position 1
  spec[18] = 4;             // length 4
  spec[21] = 0x01;          // flags 0x100: extended type
  spec[26] = 14;            // unsigned binary
  Engine engine;
  std::uint8_t position[kPositionBlockSize] = {};
  ASSERT_EQ(name_call(engine, kCreate, position, spec, sizeof spec, path, 0), kSuccess);
}

std::int16_t open(Engine& engine, File& f, const fs::path& path) {
  f.engine = &engine;
  return name_call(engine, kOpen, f.position, nullptr, 0, path, 0);
}

std::int16_t transaction(Engine& engine, File& any_open, int operation) {
  std::uint16_t length = 0;
  return engine.call(operation, any_open.position, nullptr, &length, nullptr, 0, 0);
}

// What the child says through the pipe: the id of each transaction or record after the
// engine's call returned, or kChildFailed and the status of a call that failed.
constexpr std::uint32_t kChildFailed = 0xFFFFFFFF;

[[noreturn]] void child_fail(int pipe, std::int16_t status) {
  std::uint32_t words[2] = {kChildFailed, static_cast<std::uint32_t>(status)};
  (void)!write(pipe, words, sizeof words);
  _exit(1);
}

// Transactions over three files: records with the same id in each, and the counter
// record (id 0 of the first file) set to the id. Runs until killed.
[[noreturn]] void transaction_child(const std::vector<fs::path>& paths, int pipe) {
  Engine engine;
  File files[3] = {{&engine}, {&engine}, {&engine}};
  for (int i = 0; i < 3; ++i)
    if (std::int16_t s = open(engine, files[i], paths[static_cast<std::size_t>(i)]))
      child_fail(pipe, s);
  if (std::int16_t s = files[0].op(kGetEqual, 0)) child_fail(pipe, s);
  for (std::uint32_t id = field(files[0].data, 4) + 1;; ++id) {
    if (std::int16_t s = transaction(engine, files[0], kBeginTransaction)) child_fail(pipe, s);
    for (int i = 0; i < 3; ++i) {
      make_record(files[i].data, id, id, i);
      if (std::int16_t s = files[i].op(kInsert)) child_fail(pipe, s);
    }
    if (std::int16_t s = files[0].op(kGetEqual, 0)) child_fail(pipe, s);
    make_record(files[0].data, 0, id, 0);
    if (std::int16_t s = files[0].op(kUpdate)) child_fail(pipe, s);
    if (std::int16_t s = transaction(engine, files[0], kEndTransaction)) child_fail(pipe, s);
    if (write(pipe, &id, sizeof id) != sizeof id) _exit(2);
  }
}

// Single inserts outside any transaction, each id one more than the last.
[[noreturn]] void insert_child(const fs::path& path, int pipe) {
  Engine engine;
  File f{&engine};
  if (std::int16_t s = open(engine, f, path)) child_fail(pipe, s);
  std::int16_t s = f.op(kGetLast);
  if (s != kSuccess && s != kEndOfFile) child_fail(pipe, s);
  for (std::uint32_t id = s == kSuccess ? field(f.data, 0) + 1 : 1;; ++id) {
    make_record(f.data, id, id ^ 0x5A5A5A5Au, 0);
    if ((s = f.op(kInsert))) child_fail(pipe, s);
    if (write(pipe, &id, sizeof id) != sizeof id) _exit(2);
  }
}

struct Kill {
  std::vector<std::uint32_t> reported;  // ids the child finished before it died
  bool killed = false;                  // false: the child ended on its own
  std::string failure;                  // a failed call of the child
};

// Forks the child, kills it after a random delay, and collects what it reported.
template <typename Body>
Kill run_and_kill(std::mt19937& random, int max_delay_us, Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
  }
  close(fds[1]);
  std::uniform_int_distribution<int> delay(0, max_delay_us);
  std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  Kill k;
  k.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  std::uint32_t word;
  while (read(fds[0], &word, sizeof word) == sizeof word) {
    if (word == kChildFailed) {
      std::uint32_t st = 0;
      (void)!read(fds[0], &st, sizeof st);
      k.failure = std::string("child call failed: ") + status_text(static_cast<int>(st));
      break;
    }
    k.reported.push_back(word);
  }
  close(fds[0]);
  return k;
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  testsupport::TempDir temp_{"recman_crash"};
  const fs::path& dir_ = temp_.path();
};

// The names in dir other than the files themselves: what the dead child and the parent
// left behind (marks, journals, super-journals).
std::vector<std::string> leftovers(const fs::path& dir, const std::set<std::string>& files) {
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!files.count(name)) left.push_back(name);
  }
  return left;
}

std::uint32_t record_count(File& f) {
  std::uint8_t stat[665];
  std::uint16_t length = sizeof stat;
  EXPECT_EQ(f.engine->call(kStat, f.position, stat, &length, f.key, 0), kSuccess);
  return field(stat, 6);
}

// Files named .db are in the common layout, the others in recman's own.
void transactions_survive_kills(const fs::path& dir, const std::vector<std::string>& names) {
  std::vector<fs::path> paths;
  for (const std::string& n : names) paths.push_back(dir / n);
  for (const fs::path& p : paths) create(p);
  {
    Engine engine;
    File counter;
    ASSERT_EQ(open(engine, counter, paths[0]), kSuccess);
    make_record(counter.data, 0, 0, 0);
    ASSERT_EQ(counter.op(kInsert), kSuccess);
  }
  std::mt19937 random(20240601);
  std::uint32_t last_reported = 0, kills = 0, kills_with_work = 0;
  const int kIterations = 300;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    SCOPED_TRACE(iteration);
    Kill k = run_and_kill(random, 40000, [&](int fd) { transaction_child(paths, fd); });
    ASSERT_EQ(k.failure, "");
    ASSERT_TRUE(k.killed);
    ++kills;
    if (!k.reported.empty()) {
      ++kills_with_work;
      last_reported = k.reported.back();
    }
    // Reopen: the counter says how many transactions are in; each file holds exactly
    // ids 1..counter (count and highest key), each record whole, nothing beyond. Once
    // the three are open and closed again, nothing is left beside them.
    struct NothingLeft {
      const fs::path& dir;
      const std::vector<std::string>& names_;
      ~NothingLeft() {
        EXPECT_EQ(leftovers(dir, std::set<std::string>(names_.begin(), names_.end())),
                  std::vector<std::string>{});
      }
    } nothing_left{dir, names};
    Engine engine;
    File f[3];
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(open(engine, f[i], paths[static_cast<std::size_t>(i)]), kSuccess);
    ASSERT_EQ(f[0].op(kGetEqual, 0), kSuccess);
    std::uint32_t committed = field(f[0].data, 4);
    ASSERT_GE(committed, last_reported) << "a transaction reported complete is missing";
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(record_count(f[i]), committed + (i == 0 ? 1u : 0u));
      if (committed > 0) {
        ASSERT_EQ(f[i].op(kGetLast), kSuccess);
        EXPECT_EQ(field(f[i].data, 0), committed);
        EXPECT_TRUE(fill_ok(f[i].data, i));
      }
      EXPECT_EQ(f[i].op(kGetEqual, committed + 1), kKeyNotFound);
      for (std::uint32_t id : k.reported) {
        ASSERT_EQ(f[i].op(kGetEqual, id), kSuccess) << id;
        EXPECT_TRUE(fill_ok(f[i].data, i)) << id;
      }
    }
    last_reported = committed;
  }
  // A last full walk: every id once, in order, every record whole.
  Engine engine;
  for (int i = 0; i < 3; ++i) {
    File f;
    ASSERT_EQ(open(engine, f, paths[static_cast<std::size_t>(i)]), kSuccess);
    std::uint32_t expected = i == 0 ? 0 : 1;
    for (std::int16_t s = f.op(kGetFirst); s == kSuccess; s = f.op(kGetNext), ++expected) {
      ASSERT_EQ(field(f.data, 0), expected);
      ASSERT_TRUE(fill_ok(f.data, i));
    }
    EXPECT_EQ(expected, last_reported + 1);
  }
  std::printf("%u kills, %u after completed transactions, %u transactions committed\n", kills,
              kills_with_work, last_reported);
  EXPECT_GT(kills_with_work, 0u) << "the child never got a transaction done before the kill";
}

TEST_F(CrashTest, TransactionsOverThreeFilesAreWholeAfterEveryKill) {
  transactions_survive_kills(dir_, {"a.dat", "b.dat", "c.dat"});
}

// One transaction over files of both layouts, the counter in the common one: as whole.
TEST_F(CrashTest, TransactionsOverBothLayoutsAreWholeAfterEveryKill) {
  transactions_survive_kills(dir_, {"a.db", "b.dat", "c.db"});
}

TEST_F(CrashTest, SingleInsertsSurviveEveryKill) {
  fs::path path = dir_ / "d.dat";
  create(path);
  std::mt19937 random(77);
  std::uint32_t last_reported = 0, kills_with_work = 0;
  for (int iteration = 0; iteration < 100; ++iteration) {
    SCOPED_TRACE(iteration);
    Kill k = run_and_kill(random, 20000, [&](int fd) { insert_child(path, fd); });
    ASSERT_EQ(k.failure, "");
    ASSERT_TRUE(k.killed);
    if (!k.reported.empty()) {
      ++kills_with_work;
      last_reported = k.reported.back();
    }
    struct NothingLeft {
      const fs::path& dir;
      ~NothingLeft() { EXPECT_EQ(leftovers(dir, {"d.dat"}), std::vector<std::string>{}); }
    } nothing_left{dir_};
    Engine engine;
    File f;
    ASSERT_EQ(open(engine, f, path), kSuccess);
    std::uint32_t count = record_count(f);
    ASSERT_GE(count, last_reported) << "an insert reported complete is missing";
    // Inserts are each whole: ids 1..count with nothing torn.
    if (count > 0) {
      ASSERT_EQ(f.op(kGetLast), kSuccess);
      EXPECT_EQ(field(f.data, 0), count);
      EXPECT_EQ(field(f.data, 4), count ^ 0x5A5A5A5Au);
      EXPECT_TRUE(fill_ok(f.data, 0));
    }
    for (std::uint32_t id : k.reported) ASSERT_EQ(f.op(kGetEqual, id), kSuccess) << id;
    last_reported = count;
  }
  std::printf("%u of 100 kills after completed inserts, %u records\n", kills_with_work,
              last_reported);
  EXPECT_GT(kills_with_work, 0u);
}

}  // namespace
}  // namespace recman

// Steps that read ahead: every step gives what a seek would give now, however the file
// changed since the records ahead were read: by another process (which can commit
// between two steps, since no lock is held), or by this Engine through another block,
// inside a transaction or not.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

// Record i (0-based) is "k" and its number in three digits, then its value on key 1 (the
// number modulo 3, so that key 1 has duplicates) and a fill byte.
std::string record(int i, char fill = '.') {
  std::string r = "k000";
  r[1] = static_cast<char>('0' + i / 100);
  r[2] = static_cast<char>('0' + i / 10 % 10);
  r[3] = static_cast<char>('0' + i % 10);
  return r + static_cast<char>('a' + i % 3) + fill;
}

int number(const std::string& r) {
  return (r[1] - '0') * 100 + (r[2] - '0') * 10 + (r[3] - '0');
}

// A way to walk a file: the operation, the key (0 for steps) and whether the ids rise.
struct Walk {
  const char* name;
  int op;
  int key;
  bool rising;
};

const Walk kWalks[] = {
    {"Get Next", kGetNext, 0, true},
    {"Get Previous", kGetPrevious, 0, false},
    {"key-only Get Next", kKeyOnly + kGetNext, 0, true},
    {"Step Next", kStepNext, 0, true},
    {"Step Previous", kStepPrevious, 0, false},
};

class ReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("WALK.DAT");
    fresh();
  }

  // The file made anew with records 0 to 299, both blocks open on it.
  void fresh() {
    a.close();
    b.close();
    ASSERT_EQ(
        test::create(e, path, test::file_spec(6, {{{1, 4}}, {{5, 1, kDuplicates | kModifiable}}})),
        kSuccess);
    ASSERT_EQ(a.open(path), kSuccess);
    ASSERT_EQ(b.open(path), kSuccess);
    ASSERT_EQ(e.call(kBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(b.insert(record(i)), kSuccess);
    ASSERT_EQ(e.call(kEndTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
  }

  // Places block a on record 100 for the walk, then takes three steps, so that the records
  // ahead have been read; a stands on 103 (or 97).
  void walk_into(const Walk& w) {
    ASSERT_EQ(a.get(kGetEqual, 0, record(100).substr(0, 4)), kSuccess);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(step(w), record(w.rising ? 100 + i : 100 - i));
  }

  // One step of the walk: the record (for a key-only get, the key padded with the record
  // the key area names), or "status N".
  std::string step(const Walk& w) {
    std::string area(6, '\0');
    std::int16_t status = a.op(w.op, area.data(), 6, w.key);
    if (status != kSuccess) return "status " + std::to_string(status);
    if (w.op == kKeyOnly + kGetNext) return record(number(a.key_text(4)));
    return area;
  }

  static constexpr int kRecords = 300;
  test::ScratchDir dir;
  Engine e;
  std::string path;
  Block a{e}, b{e};
};

// A change another process commits while this one stands between two steps: the update
// of the next record and the deletion of the one after it.
int change_in_other_process(const std::string& path, int next, int after) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    {
      Engine other(Settings{.busy_timeout_ms = 100});  // 85 if this process held the file
      Block o{other};
      code = o.open(path);
      if (!code) code = o.get(kGetEqual, 0, record(next).substr(0, 4));
      if (!code) code = o.update(record(next, '!'));
      if (!code) code = o.get(kGetEqual, 0, record(after).substr(0, 4));
      if (!code) code = o.op(kDelete, nullptr, 0);
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ReadAhead, AStepSeesWhatAnotherProcessCommittedSinceTheLastOne) {
  for (const Walk& w : kWalks) {
    SCOPED_TRACE(w.name);
    fresh();
    walk_into(w);
    int sign = w.rising ? 1 : -1;
    ASSERT_EQ(change_in_other_process(path, 100 + 4 * sign, 100 + 5 * sign), 0);
    EXPECT_EQ(step(w), w.op == kKeyOnly + kGetNext ? record(104) : record(100 + 4 * sign, '!'));
    EXPECT_EQ(step(w), record(100 + 6 * sign));
  }
}

TEST_F(ReadAhead, AStepSeesWhatAnotherBlockOfThisEngineWrote) {
  for (const Walk& w : kWalks) {
    SCOPED_TRACE(w.name);
    fresh();
    walk_into(w);
    int sign = w.rising ? 1 : -1;
    // The next record changed, the one after it gone, the one after that a new record
    // under the same key (in physical order it now comes last).
    ASSERT_EQ(b.get(kGetEqual, 0, record(100 + 4 * sign).substr(0, 4)), kSuccess);
    ASSERT_EQ(b.update(record(100 + 4 * sign, '!')), kSuccess);
    ASSERT_EQ(b.get(kGetEqual, 0, record(100 + 5 * sign).substr(0, 4)), kSuccess);
    ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
    ASSERT_EQ(b.get(kGetEqual, 0, record(100 + 6 * sign).substr(0, 4)), kSuccess);
    ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
    ASSERT_EQ(b.insert(record(100 + 6 * sign, '+')), kSuccess);
    bool physical = w.op == kStepNext || w.op == kStepPrevious;
    EXPECT_EQ(step(w), w.op == kKeyOnly + kGetNext ? record(104) : record(100 + 4 * sign, '!'));
    EXPECT_EQ(step(w), physical                      ? record(100 + 7 * sign)
                       : w.op == kKeyOnly + kGetNext ? record(106)
                                                     : record(100 + 6 * sign, '+'));
  }
}

// A Get Equal of the walking block itself, between two steps, moves it: the next step goes
// on from where the Get Equal put it, not from the records read ahead of the old place.
TEST_F(ReadAhead, AStepAfterAGetEqualOfTheSameBlockGoesOnFromItsRecord) {
  for (const Walk& w : kWalks) {
    SCOPED_TRACE(w.name);
    fresh();
    walk_into(w);  // the records after 103 (before 97) read ahead
    ASSERT_EQ(a.get(kGetEqual, 0, record(200).substr(0, 4)), kSuccess);
    int sign = w.rising ? 1 : -1;
    EXPECT_EQ(step(w), record(200 + sign));
    EXPECT_EQ(step(w), record(200 + 2 * sign));
  }
}

// Damage that puts a key's entries out of order (the last of four, k003, overwritten as
// k000 in the key's page) must not send a walk round for ever: it ends, at the end of the
// file or with an I/O error, within the records there are.
TEST_F(ReadAhead, AWalkOverAKeyOutOfOrderEnds) {
  std::string damaged = dir.file("DAMAGED.DAT");
  {
    Block d{e};
    ASSERT_EQ(test::create(e, damaged, test::file_spec(6, {{{1, 4}}})), kSuccess);
    ASSERT_EQ(d.open(damaged), kSuccess);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(d.insert(record(i)), kSuccess);
    ASSERT_EQ(d.close(), kSuccess);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(damaged.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                               "FROM sqlite_schema WHERE name = 'key_0'",
                               -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::size_t page = static_cast<std::size_t>(sqlite3_column_int64(st, 1));
  const std::size_t at = (static_cast<std::size_t>(sqlite3_column_int64(st, 0)) - 1) * page;
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::string bytes;
  {
    std::ifstream in(damaged, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entry = bytes.find("k003", at);
  ASSERT_LT(entry, at + page) << "no entry k003 in the key's page";
  bytes.replace(entry, 4, "k000");
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;

  for (int op : {int{kGetNext}, kKeyOnly + kGetNext, int{kStepNext}}) {
    SCOPED_TRACE(op);
    Block d{e};
    ASSERT_EQ(d.open(damaged), kSuccess);
    ASSERT_EQ(d.get(op == kStepNext ? kStepFirst : kGetFirst, 0), kSuccess);
    std::int16_t status = kSuccess;
    int steps = 0;
    while (status == kSuccess && steps < 20) {
      status = d.get(op, 0);
      ++steps;
    }
    EXPECT_TRUE(status == kEndOfFile || status == kIoError) << "status " << status;
    EXPECT_LE(steps, 4) << "the walk goes round";
    ASSERT_EQ(d.close(), kSuccess);
  }
}

TEST_F(ReadAhead, ATransactionsOwnWritesAreSeenAndItsAbortUndone) {
  const Walk& next = kWalks[0];
  walk_into(next);  // on 103, 104 onwards read ahead
  ASSERT_EQ(e.call(kBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
  ASSERT_EQ(b.get(kGetEqual, 0, record(105).substr(0, 4)), kSuccess);
  ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
  EXPECT_EQ(step(next), record(104));
  EXPECT_EQ(step(next), record(106));  // the deletion, not yet committed, is seen
  EXPECT_EQ(step(next), record(107));
  EXPECT_EQ(step(next), record(108));
  ASSERT_EQ(e.call(kAbortTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
  const Walk& previous = kWalks[1];
  EXPECT_EQ(step(previous), record(107));
  EXPECT_EQ(step(previous), record(106));
  EXPECT_EQ(step(previous), record(105));  // back
  // And the other way round again.
  EXPECT_EQ(step(next), record(106));
}

// In exclusive mode SQLite raises the change counter once for all the writes of its lock:
// a write of this Engine is seen even so.
TEST_F(ReadAhead, AStepAfterAnUpdateOfTheCurrentRecordGoesOnFromItsNewPlace) {
  for (std::int8_t mode : {kOpenNormal, kOpenExclusive}) {
    SCOPED_TRACE(mode);
    fresh();
    ASSERT_EQ(a.close(), kSuccess);
    ASSERT_EQ(b.close(), kSuccess);
    ASSERT_EQ(a.open(path, mode), kSuccess);
    std::string r;
    ASSERT_EQ(a.get(kGetEqual, 1, "b", &r), kSuccess);  // record 1, then 4, 7, 10 along key 1
    for (int i = 4; i <= 10; i += 3) {
      ASSERT_EQ(a.get(kGetNext, 1, {}, &r), kSuccess);
      ASSERT_EQ(number(r), i);
    }
    std::string moved = record(10);
    moved[4] = 'c';  // to the end of the last value's duplicates
    ASSERT_EQ(a.op(kUpdate, moved.data(), 6, 1), kSuccess);
    EXPECT_EQ(a.get(kGetNext, 1), kEndOfFile);
    ASSERT_EQ(a.get(kGetPrevious, 1, {}, &r), kSuccess);
    EXPECT_EQ(number(r), 299);
  }
}

TEST_F(ReadAhead, LongWalksGiveEveryRecordOnceInOrder) {
  // Key 1 holds three values, each with its duplicates in the order they went in.
  std::vector<int> along_key1;
  for (int value = 0; value < 3; ++value)
    for (int i = value; i < kRecords; i += 3) along_key1.push_back(i);
  std::vector<int> forward, backward;
  std::string r;
  for (std::int16_t s = a.get(kGetFirst, 1, {}, &r); s == kSuccess; s = a.get(kGetNext, 1, {}, &r))
    forward.push_back(number(r));
  EXPECT_EQ(forward, along_key1);
  for (std::int16_t s = a.get(kGetLast, 1, {}, &r); s == kSuccess;
       s = a.get(kGetPrevious, 1, {}, &r))
    backward.push_back(number(r));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, along_key1);
  // Physical order is the order of insertion.
  std::vector<int> physical;
  std::string area(6, '\0');
  for (std::int16_t s = a.op(kStepFirst, area.data(), 6); s == kSuccess;
       s = a.op(kStepNext, area.data(), 6))
    physical.push_back(number(area));
  ASSERT_EQ(physical.size(), static_cast<std::size_t>(kRecords));
  EXPECT_TRUE(std::is_sorted(physical.begin(), physical.end()));
  EXPECT_EQ(a.op(kStepNext, area.data(), 6), kEndOfFile);
  EXPECT_EQ(a.op(kStepPrevious, area.data(), 6), kSuccess);
  EXPECT_EQ(number(area), kRecords - 2);
}

// One step along key 1 from where block a stands: the record, or "status N".
std::string along_key1(Block& a, int op) {
  std::string r;
  std::int16_t status = a.get(op, 1, {}, &r);
  return status == kSuccess ? r : "status " + std::to_string(status);
}

// Along key 1, between any two of a walk's first steps (so before, inside and just after
// the refills of its records ahead, which grow as it goes on), another process updates
// the next duplicate and deletes the one after it: the next two steps see both.
TEST_F(ReadAhead, AWalkAlongDuplicatesSeesAnotherProcessesCommitBetweenAnyTwoSteps) {
  // Value b: records 1, 4, ..., 298 in that order. Forward from the first b; back from the
  // first c, whose record before is the last b.
  struct Way {
    const char* name;
    int op;
    const char* from;
    int first, by;  // the first step's record, and the step between records
  };
  const Way ways[] = {{"Get Next", kGetNext, "b", 4, 3},
                      {"Get Previous", kGetPrevious, "c", 298, -3}};
  for (const Way& w : ways) {
    for (int steps = 1; steps <= 30; ++steps) {
      SCOPED_TRACE(std::string(w.name) + ", after step " + std::to_string(steps));
      fresh();
      ASSERT_EQ(a.get(kGetEqual, 1, w.from), kSuccess);
      for (int i = 0; i < steps; ++i) ASSERT_EQ(along_key1(a, w.op), record(w.first + w.by * i));
      const int next = w.first + w.by * steps;
      ASSERT_EQ(change_in_other_process(path, next, next + w.by), 0);
      EXPECT_EQ(along_key1(a, w.op), record(next, '!'));
      EXPECT_EQ(along_key1(a, w.op), record(next + 2 * w.by));
    }
  }
}

// To and fro at the edges of a value's duplicates, where the records read ahead hold the
// next value's: each turn gives the neighbour on the other side, and a commit of another
// process made while the block stands at the edge is seen past it.
TEST_F(ReadAhead, AWalkTurnsAtTheEdgesOfAValuesDuplicates) {
  ASSERT_EQ(a.get(kGetEqual, 1, "b"), kSuccess);        // record 1, the first b
  EXPECT_EQ(along_key1(a, kGetPrevious), record(297));  // the last a
  EXPECT_EQ(along_key1(a, kGetNext), record(1));
  for (int i = 4; i <= 298; i += 3) ASSERT_EQ(along_key1(a, kGetNext), record(i));
  EXPECT_EQ(along_key1(a, kGetNext), record(2));  // the first c
  EXPECT_EQ(along_key1(a, kGetPrevious), record(298));
  EXPECT_EQ(along_key1(a, kGetPrevious), record(295));
  EXPECT_EQ(along_key1(a, kGetNext), record(298));
  // On the last b: the first c goes, the second changes.
  ASSERT_EQ(change_in_other_process(path, 5, 2), 0);
  EXPECT_EQ(along_key1(a, kGetNext), record(5, '!'));
  EXPECT_EQ(along_key1(a, kGetPrevious), record(298));
  EXPECT_EQ(along_key1(a, kGetNext), record(5, '!'));
  EXPECT_EQ(along_key1(a, kGetNext), record(8));
}

}  // namespace
}  // namespace recman

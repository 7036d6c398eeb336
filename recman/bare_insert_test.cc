// Inserts in a transaction that holds the file already write without a savepoint of their
// own and keep the counts for the transaction's end: a refused insert takes back what it
// wrote itself, Stat sees every insert made so far, and only a committed transaction
// leaves its counts in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recman/check.h"
#include "recman/filespec.h"
#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

// Records of 6 bytes: key 0 the first two bytes, key 1 (unique too) the next two, key 2
// (duplicates) the last two.
const std::vector<std::uint8_t> kSpec =
    test::file_spec(6, {{{1, 2}}, {{3, 2}}, {{5, 2, kDuplicates}}});

struct Counts {
  std::uint32_t records;
  std::uint32_t unique[3];
  bool operator==(const Counts&) const = default;
};

Counts stat_counts(Block& b) {
  std::uint8_t stat[kStatDataLength] = {};
  EXPECT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  Counts c{get32(stat + 6), {}};
  for (int k = 0; k < 3; ++k) c.unique[k] = get32(stat + kFileSpecSize + 16 * k + 6);
  return c;
}

std::int16_t transaction(Engine& e, int op) {
  return e.call(op, nullptr, nullptr, nullptr, nullptr, 0);
}

class BareInsert : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("BARE.DAT");
    fresh();
  }

  // The file made anew with one record, the block open on it.
  void fresh() {
    b.close();
    ASSERT_EQ(test::create(e, path, kSpec), kSuccess);
    ASSERT_EQ(b.open(path), kSuccess);
    ASSERT_EQ(b.insert("a1b1xx"), kSuccess);  // one record before the transaction
  }

  test::ScratchDir dir;
  Engine e;
  Block b{e};
  std::string path;
};

// A record refused on its second unique key after its row and first entry went in leaves
// nothing behind, and the transaction goes on.
TEST_F(BareInsert, ARefusedInsertTakesBackWhatItWrote) {
  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  ASSERT_EQ(b.insert("a2b2xx"), kSuccess);  // takes the file: the next ones run bare
  EXPECT_EQ(b.insert("a3b2yy"), kDuplicateKey);
  EXPECT_EQ(b.insert("a1b3yy"), kDuplicateKey);
  ASSERT_EQ(b.insert("a3b3xx"), kSuccess);
  EXPECT_EQ(stat_counts(b), (Counts{3, {3, 3, 1}}));
  ASSERT_EQ(transaction(e, kEndTransaction), kSuccess);

  EXPECT_EQ(b.get(kGetEqual, 0, "a3"), kSuccess);
  EXPECT_EQ(b.key_text(2), "a3");
  std::string r;
  ASSERT_EQ(b.get(kGetEqual, 1, "b3", &r), kSuccess);
  EXPECT_EQ(r, "a3b3xx");
  EXPECT_EQ(b.get(kGetEqual, 2, "yy"), kKeyNotFound);
  // Along key 2 the duplicates in the order they went in, and nothing else.
  std::vector<std::string> along;
  for (std::int16_t s = b.get(kGetFirst, 2, {}, &r); s == kSuccess; s = b.get(kGetNext, 2, {}, &r))
    along.push_back(r);
  EXPECT_EQ(along, (std::vector<std::string>{"a1b1xx", "a2b2xx", "a3b3xx"}));
  // Physical order: the positions of the refused records were given back.
  std::string area(6, '\0');
  int steps = 0;
  for (std::int16_t s = b.op(kStepFirst, area.data(), 6); s == kSuccess;
       s = b.op(kStepNext, area.data(), 6))
    ++steps;
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(stat_counts(b), (Counts{3, {3, 3, 1}}));
  ASSERT_EQ(b.close(), kSuccess);
  CheckResult check = check_file(path);
  EXPECT_EQ(check.status, kSuccess);
  EXPECT_TRUE(check.faults.empty()) << check.faults.front();
}

// The counts of bare inserts are seen by Stat within the transaction, stored by End, and
// gone with Abort or with a Reset that aborts.
TEST_F(BareInsert, CountsKeptForTheEndAreStoredOnlyByACommit) {
  const struct {
    const char* name;
    int end;
    Counts after;
  } cases[] = {
      {"End", kEndTransaction, {4, {4, 4, 2}}},
      {"Abort", kAbortTransaction, {1, {1, 1, 1}}},
      {"Reset", kReset, {1, {1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
    ASSERT_EQ(b.insert("a2b2xx"), kSuccess);
    ASSERT_EQ(b.insert("a3b3yy"), kSuccess);
    ASSERT_EQ(b.insert("a4b4yy"), kSuccess);
    EXPECT_EQ(stat_counts(b), (Counts{4, {4, 4, 2}}));
    ASSERT_EQ(transaction(e, c.end), kSuccess);
    if (c.end == kReset) {
      ASSERT_EQ(b.open(path), kSuccess);
    }
    EXPECT_EQ(stat_counts(b), c.after);
    // A transaction after it starts from what the file holds.
    ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
    ASSERT_EQ(b.insert("a9b9zz"), kSuccess);
    ASSERT_EQ(b.insert("a8b8zz"), kSuccess);
    ASSERT_EQ(transaction(e, kEndTransaction), kSuccess);
    Counts more = c.after;
    more.records += 2;
    more.unique[0] += 2;
    more.unique[1] += 2;
    more.unique[2] += 1;
    EXPECT_EQ(stat_counts(b), more);
    ASSERT_EQ(b.close(), kSuccess);
    CheckResult check = check_file(path);
    EXPECT_TRUE(check.faults.empty()) << check.faults.front();
  }
}

}  // namespace
}  // namespace recman

// Faults of the disk, injected by a shim over SQLite's own file layer: every write fails
// with a chosen code while the shim is armed. The status must say what went wrong and
// the file must hold what it held before.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "recman/recman.h"
#include "testsupport/forwarding_vfs.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

int fail_writes_with = SQLITE_OK;  // armed when not SQLITE_OK

int fail_writes(testsupport::Kind kind, const char*) {
  return kind == testsupport::kWrite ? fail_writes_with : SQLITE_OK;
}

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::install_forwarding_vfs("recman-fault-shim", fail_writes);
  }
  static void TearDownTestSuite() { testsupport::uninstall_forwarding_vfs(); }
  void TearDown() override { fail_writes_with = SQLITE_OK; }
};

struct FaultCase {
  int code;
  std::int16_t status;
};

TEST_F(Faults, AFailedWriteReportsItsStatusAndKeepsTheFileWhole) {
  for (FaultCase c : {FaultCase{SQLITE_FULL, kDiskFull}, FaultCase{SQLITE_IOERR_WRITE, kIoError}}) {
    test::ScratchDir dir;
    Engine e;
    std::string path = dir.file("FAULT.DAT");
    ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4, kModifiable}}})), kSuccess);
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess);
    ASSERT_EQ(b.insert("aaaa"), kSuccess);

    fail_writes_with = c.code;
    EXPECT_EQ(b.insert("bbbb"), c.status);
    // A status as broad as 2 comes with what failed; 18 says it already.
    EXPECT_EQ(e.last_reason(), c.status == kIoError ? "the disk could not be written" : "");
    ASSERT_EQ(b.get(kGetEqual, 0, "aaaa"), kSuccess);
    EXPECT_EQ(b.update("cccc"), c.status);
    ASSERT_EQ(e.call(kBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
    EXPECT_EQ(b.insert("dddd"), c.status);
    fail_writes_with = SQLITE_OK;
    // The failed insert is not part of what End stores, whatever End then reports.
    e.call(kEndTransaction, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(b.get(kGetEqual, 0, "dddd"), kKeyNotFound);

    std::string record;
    ASSERT_EQ(b.get(kGetFirst, 0, {}, &record), kSuccess);
    EXPECT_EQ(record, "aaaa");
    EXPECT_EQ(b.get(kGetNext, 0), kEndOfFile);
    EXPECT_EQ(b.insert("eeee"), kSuccess);  // and the file works on
  }
}

}  // namespace
}  // namespace recman

namespace recman {
namespace {

// Once a transaction holds a file, its inserts write without a savepoint of their own: a
// refused insert (5) leaves the transaction going, a failed write loses all of it.
TEST_F(Faults, AFailedInsertInATransactionThatHoldsTheFileLosesTheTransaction) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("FAULT.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4}}})), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  auto transaction = [&](int op) { return e.call(op, nullptr, nullptr, nullptr, nullptr, 0); };

  ASSERT_EQ(transaction(kBeginTransaction), kSuccess);
  ASSERT_EQ(b.insert("aaaa"), kSuccess);
  EXPECT_EQ(b.insert("aaaa"), kDuplicateKey);
  ASSERT_EQ(b.insert("bbbb"), kSuccess);
  ASSERT_EQ(transaction(kEndTransaction), kSuccess);
  EXPECT_EQ(b.get(kGetEqual, 0, "aaaa"), kSuccess);
  EXPECT_EQ(b.get(kGetEqual, 0, "bbbb"), kSuccess);

  ASSERT_EQ(transaction(kBeginTransaction), kSuccess);
  ASSERT_EQ(b.insert("cccc"), kSuccess);
  fail_writes_with = SQLITE_FULL;
  // However far SQLite got before the disk refused, nothing of the transaction is kept.
  std::string big(4, 'd');
  std::int16_t status = kSuccess;
  for (int i = 0; i < 2000 && status == kSuccess; ++i) {
    big[1] = static_cast<char>('a' + i % 26);
    big[2] = static_cast<char>('a' + i / 26 % 26);
    big[3] = static_cast<char>('a' + i / 676);
    status = b.insert(big);
  }
  EXPECT_EQ(status, kDiskFull);
  fail_writes_with = SQLITE_OK;
  EXPECT_EQ(b.insert("eeee"), kDiskFull);  // the transaction is gone
  EXPECT_EQ(transaction(kEndTransaction), kDiskFull);
  EXPECT_EQ(b.get(kGetEqual, 0, "cccc"), kKeyNotFound);
  std::uint8_t stat[kStatDataLength];
  ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  EXPECT_EQ(stat[6], 2);
  EXPECT_EQ(b.insert("ffff"), kSuccess);  // and the file works on
}

}  // namespace
}  // namespace recman

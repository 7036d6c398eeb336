// Inserts, updates, deletes and transactions against real record-manager files.
#include <vector>

#include "testsupport/btv_fixture.h"

namespace {

using btv_test::record;

constexpr std::int16_t kGetEqual = 5;

// KEYS.DAT: 12-byte records, key 0 the first 4 bytes (unique, modifiable).
class WriteTest : public btv_test::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    btv_test::create_file("KEYS.DAT", 12, {{1, 4, btv_test::kModifiable}});
    file_ = open_file("KEYS.DAT", 12);
  }
  BtvFile* file_ = nullptr;
};

TEST_F(WriteTest, DuplicateInsertIsRefusedQuietlyAndAddsNothing) {
  std::vector<std::uint8_t> first = record(12, "K001first");
  std::vector<std::uint8_t> second = record(12, "K001second");
  EXPECT_EQ(btv_insert(first.data()), 1);
  // Same key K001 with other text: the result is 0, and the read below must still find the first
  // text.
  EXPECT_EQ(btv_insert(second.data()), 0);
  EXPECT_EQ(btv_record_count(), 1);
  std::vector<std::uint8_t> got(12, 0);
  btv_get(got.data(), "K001", 0, kGetEqual);
  EXPECT_EQ(got, first);
}

TEST_F(WriteTest, DuplicateInsertWithALengthEndsTheProgram) {
  std::vector<std::uint8_t> rec = record(12, "K001first");
  btv_insert_strict(rec.data());
  // btv_insert would return 0 for this duplicate; the variant with a length has no result to
  // report it by, so status 5 is fatal.
  EXPECT_FATAL(btv_insert_len(rec.data(), 12), "BTRIEVE INSERT ERROR 5 ON FILE \"KEYS.DAT\"");
  EXPECT_EQ(btv_record_count(), 1);
}

TEST_F(WriteTest, InsertShorterThanTheFixedRecordIsAFailure) {
  // The record manager writes nothing for it; reporting success would lose the record.
  std::vector<std::uint8_t> rec = record(12, "K002short");
  // 6 bytes are offered where the fixed record has 12.
  EXPECT_FATAL(btv_insert_len(rec.data(), 6), "BTRIEVE INSERT ERROR 22 ON FILE \"KEYS.DAT\"");
  EXPECT_EQ(btv_record_count(), 0);
}

TEST_F(WriteTest, UpdateAndDeleteActOnTheRecordLastRead) {
  for (const char* text : {"K001one", "K002two"}) {
    std::vector<std::uint8_t> rec = record(12, text);
    btv_insert(rec.data());
  }
  // A null area reads the record into the file's own buffer, where it is edited in place;
  // btv_update(nullptr) then writes from that same buffer.
  btv_get(nullptr, "K001", 0, kGetEqual);
  // Offset 4 is just past the key, so "one" becomes "ONE" and K001 stays as it is.
  std::memcpy(file_->data_buffer + 4, "ONE", 3);
  btv_update(nullptr);

  std::vector<std::uint8_t> changed = record(12, "K002TWO");
  btv_get(nullptr, "K002", 0, kGetEqual);
  std::vector<std::uint8_t> clash = record(12, "K001two");
  // The refused update leaves the file positioned on K002, so the next attempt needs no new read.
  EXPECT_EQ(btv_try_update(clash.data()), 0);  // key 0 would repeat K001
  EXPECT_EQ(btv_try_update(changed.data()), 1);

  std::vector<std::uint8_t> got(12, 0);
  btv_get(got.data(), "K001", 0, kGetEqual);
  EXPECT_EQ(got, record(12, "K001ONE"));
  // Removes K001, because the read just above made it the current record.
  btv_delete();
  EXPECT_EQ(btv_obtain(got.data(), "K001", 0, kGetEqual), 0);
  btv_get(got.data(), "K002", 0, kGetEqual);
  EXPECT_EQ(got, changed);
  EXPECT_EQ(btv_record_count(), 1);
}

TEST_F(WriteTest, UpdateWithoutARecordReadEndsTheProgram) {
  std::vector<std::uint8_t> rec = record(12, "K001");
  // The file has only been opened, so there is no current record to update: status 8.
  EXPECT_FATAL(btv_update(rec.data()), "BTRIEVE UPDATE ERROR 8 ON FILE \"KEYS.DAT\"");
}

// Records in each of two files, counted after both have been closed and opened again.
class TransactionTest : public btv_test::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    btv_test::create_file("ONE.DAT", 8, {{1, 4, 0}});
    btv_test::create_file("TWO.DAT", 8, {{1, 4, 0}});
    one_ = open_file("ONE.DAT", 8);
    // Opened last, so TWO.DAT is the current file when a test begins.
    two_ = open_file("TWO.DAT", 8);
  }

  // Selects each file before writing to it, since inserts go to the current file, and leaves
  // TWO.DAT current.
  void insert_into_both() {
    std::vector<std::uint8_t> rec = record(8, "T001");
    btv_select(one_);
    btv_insert_strict(rec.data());
    btv_select(two_);
    btv_insert_strict(rec.data());
  }

  // Closing first makes the counts come from what the files hold once reopened. open_file makes
  // each file current for btv_record_count. one_ and two_ are not renewed, so they must not be
  // used afterwards.
  std::vector<std::int32_t> counts_after_reopening() {
    close_file(one_);
    close_file(two_);
    std::vector<std::int32_t> counts;
    for (const char* name : {"ONE.DAT", "TWO.DAT"}) {
      open_file(name, 8);
      counts.push_back(btv_record_count());
    }
    return counts;
  }

  BtvFile* one_ = nullptr;
  BtvFile* two_ = nullptr;
};

TEST_F(TransactionTest, AbortLeavesNothingInEitherFile) {
  btv_begin();
  // One transaction covers both files, so the abort has to undo an insert in each.
  insert_into_both();
  btv_abort();
  EXPECT_EQ(counts_after_reopening(), (std::vector<std::int32_t>{0, 0}));
}

TEST_F(TransactionTest, EndKeepsTheWritesOfBothFiles) {
  btv_begin();
  insert_into_both();
  btv_end();
  EXPECT_EQ(counts_after_reopening(), (std::vector<std::int32_t>{1, 1}));
}

TEST_F(TransactionTest, MisplacedTransactionCallsEndTheProgram) {
  // A transaction belongs to no single file; the message names TWO.DAT only because it is the
  // current one.
  EXPECT_FATAL(btv_end(), "BTRIEVE END ERROR 39 ON FILE \"TWO.DAT\"");
  EXPECT_FATAL(btv_abort(), "BTRIEVE ABORT ERROR 39 ON FILE \"TWO.DAT\"");
  EXPECT_FATAL(
      {
        btv_begin();
        btv_begin();
      },
      "BTRIEVE BEGIN ERROR 37 ON FILE \"TWO.DAT\"");
}

}  // namespace

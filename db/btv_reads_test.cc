// Keyed reads, steps and reads by position against a real record-manager file, with
// the blocks that reach the record manager seen through its observer.
#include <vector>

#include "testsupport/btv_fixture.h"

namespace {

using btv_test::kDuplicates;
using btv_test::record;

// Operation numbers of the record manager. Where a test calls btv_query it adds 50 to a get
// number, which asks for the key alone without the record.
constexpr std::int16_t kGetEqual = 5;
constexpr std::int16_t kGetNext = 6;
constexpr std::int16_t kGetGreaterOrEqual = 9;
constexpr std::int16_t kGetFirst = 12;
constexpr std::int16_t kStepFirst = 33;
constexpr std::int16_t kStepNext = 24;

// Parameter blocks in call order. Each is a copy, but its data and key members are still pointers,
// so the bytes behind them may have changed by the time a test looks.
std::vector<platform::BtrieveParams> seen;
void remember(const platform::BtrieveParams& params) {
  seen.push_back(params);
}

// NAMES.DAT: 16-byte records, key 0 the first 4 bytes (unique), key 1 bytes 5-8
// (duplicates). Records AAAA/x1, CCCC/x1, EEEE/x2.
class ReadTest : public btv_test::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    btv_test::create_file("NAMES.DAT", 16, {{1, 4, 0}, {5, 4, kDuplicates}});
    file_ = open_file("NAMES.DAT", 16);
    for (const char* text : {"AAAAx1..one", "CCCCx1..two", "EEEEx2..three"}) {
      std::vector<std::uint8_t> rec = record(16, text);
      ASSERT_EQ(btv_insert(rec.data()), 1);
    }
    // seen is global and outlives a test, so blocks left by the test before are dropped here.
    seen.clear();
  }
  void TearDown() override {
    // The observer goes first, so nothing the base class does while tearing down is recorded and
    // the next test starts unobserved.
    platform::set_record_manager_observer(nullptr);
    LayerTest::TearDown();
  }
  // Called after a test's preparatory reads, so that seen holds just the calls being checked.
  void watch() { platform::set_record_manager_observer(remember); }

  BtvFile* file_ = nullptr;
  std::vector<std::uint8_t> area_ = std::vector<std::uint8_t>(16, 0);
};

// BBBB falls between AAAA and CCCC, so an exact read finds nothing; btv_get treats that status 4
// as fatal, where btv_obtain returns 0.
TEST_F(ReadTest, GetEqualOfAMissingKeyEndsTheProgram) {
  EXPECT_FATAL(btv_get(area_.data(), "BBBB", 0, kGetEqual),
               "BTRIEVE GET ERROR 4 ON FILE \"NAMES.DAT\"");
}

TEST_F(ReadTest, ObtainAbsorbsKeyNotFoundAndEndOfFile) {
  EXPECT_EQ(btv_obtain(area_.data(), "BBBB", 0, kGetEqual), 0);
  // FFFF sorts after EEEE, the highest key, so this search runs off the end of the file instead of
  // missing a key.
  EXPECT_EQ(btv_obtain(area_.data(), "FFFF", 0, kGetGreaterOrEqual), 0);
  EXPECT_EQ(btv_query("ZZZZ", 0, kGetGreaterOrEqual + 50), 0);

  EXPECT_EQ(btv_obtain(area_.data(), "BBBB", 0, kGetGreaterOrEqual), 1);
  EXPECT_EQ(area_, record(16, "CCCCx1..two"));
  // The key buffer now holds the key that was found, not the BBBB that was asked for.
  EXPECT_EQ(std::memcmp(file_->key_buffer, "CCCC", 4), 0);
}

TEST_F(ReadTest, OtherStatusesOfObtainEndTheProgram) {
  // Key 5 does not exist in the file: status 6, invalid key number.
  EXPECT_FATAL(btv_obtain(area_.data(), nullptr, 5, kGetFirst),
               "BTRIEVE OBTAIN ERROR 6 ON FILE \"NAMES.DAT\"");
}

TEST_F(ReadTest, NegativeKeyNumberOfAKeyedReadMeansLastKey) {
  // Leaves last_key at 1 and the position on AAAA, the first of the two x1 records; both calls
  // with -1 below depend on it.
  btv_get(area_.data(), "x1..", 1, kGetEqual);
  EXPECT_EQ(file_->last_key, 1);
  watch();
  EXPECT_EQ(btv_obtain(area_.data(), nullptr, -1, kGetNext), 1);
  EXPECT_EQ(area_, record(16, "CCCCx1..two"));  // the next duplicate on key 1
  EXPECT_EQ(btv_query("x2..", -1, kGetEqual + 50), 1);
  EXPECT_EQ(file_->last_key, 1);
  ASSERT_EQ(seen.size(), 2u);
  for (const platform::BtrieveParams& p : seen) {
    // The -1 has been replaced by last_key before the call goes out.
    EXPECT_EQ(p.key_number, 1);
    EXPECT_EQ(p.key, file_->key_buffer);
    EXPECT_EQ(p.key_length, 255);
    EXPECT_EQ(p.interface_id, 0x6176);
    EXPECT_EQ(p.position, file_->position);
    EXPECT_EQ(p.position_38, file_->position + 38);
    EXPECT_EQ(p.status, &btv_status);
  }
  EXPECT_EQ(seen[1].data, nullptr);  // a query passes no data area
}

// The caller passes 56, but the operation that goes out is 6: the 50 is taken off, so a whole
// record arrives and not just its key.
TEST_F(ReadTest, QueryNpIssuesTheDataReadIntoTheFilesOwnBuffer) {
  // Sets the position to AAAA on key 0, which makes CCCC the next record.
  EXPECT_EQ(btv_query("AAAA", 0, kGetEqual + 50), 1);
  watch();
  EXPECT_EQ(btv_query_np(kGetNext + 50), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].operation, kGetNext);
  EXPECT_EQ(seen[0].data, file_->data_buffer);
  EXPECT_EQ(seen[0].key_number, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(file_->data_buffer, file_->data_buffer + 16),
            record(16, "CCCCx1..two"));
}

TEST_F(ReadTest, ObtainSameFollowsAKeyValueThroughItsDuplicates) {
  std::vector<std::uint8_t> other(16, 0);
  btv_get(area_.data(), "x1..", 1, kGetEqual);
  EXPECT_EQ(btv_obtain_same(other.data(), kGetNext), 1);
  EXPECT_EQ(other, record(16, "CCCCx1..two"));
  // The result is 0 because the key value changed, yet the read itself took place: other is
  // overwritten with EEEE and the position has moved on.
  EXPECT_EQ(btv_obtain_same(other.data(), kGetNext), 0);  // EEEE has x2
  EXPECT_EQ(other, record(16, "EEEEx2..three"));
  EXPECT_EQ(btv_obtain_same(other.data(), kGetNext), 0);  // end of file
}

TEST_F(ReadTest, PositionAndGetDirectFindTheSameRecord) {
  btv_get(area_.data(), "CCCC", 0, kGetEqual);
  std::int32_t position = btv_position();
  // Moves away from CCCC, so that only the saved position can lead back to it.
  btv_get(area_.data(), "AAAA", 0, kGetEqual);

  watch();
  // With no data area the record lands in the file's own buffer. Key 1 becomes the last key,
  // although the position was taken while reading by key 0.
  btv_get_absolute(nullptr, position, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(file_->data_buffer, file_->data_buffer + 16),
            record(16, "CCCCx1..two"));
  EXPECT_EQ(file_->last_key, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].operation, 23);
  EXPECT_EQ(seen[0].key_number, 1);
}

// Unlike the keyed reads, these calls do not turn -1 into the last key. It goes out as the byte
// 255, and last_key keeps the -1 itself.
TEST_F(ReadTest, KeyNumberMinusOneGoesOutAs255WhereItIsPassedOn) {
  btv_get(area_.data(), "CCCC", 0, kGetEqual);
  std::int32_t position = btv_position();
  watch();
  btv_try_absolute(area_.data(), position, -1);
  EXPECT_EQ(file_->last_key, -1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].key_number, 255);

  seen.clear();
  std::vector<std::uint8_t> spec = btv_test::file_spec(8, {{1, 4, 0}});
  btv_create("NEW.DAT", spec.data(), static_cast<std::uint16_t>(spec.size()), -1);
  EXPECT_EQ(btv_set_open_mode(-1), -1);
  BtvFile* fresh = open_file("NEW.DAT", 8);
  btv_set_open_mode(0);
  ASSERT_EQ(seen.size(), 3u);  // Create, Open, Stat
  EXPECT_EQ(seen[0].operation, 14);
  EXPECT_EQ(seen[0].key_number, 255);
  EXPECT_EQ(seen[1].operation, 0);
  EXPECT_EQ(seen[1].key_number, 255);
  EXPECT_EQ(seen[1].key, fresh->file_name);
  EXPECT_EQ(seen[1].data, nullptr);
  // The length given to open_file, sent even though no data area goes with it.
  EXPECT_EQ(seen[1].data_length, 8);
  EXPECT_EQ(seen[2].operation, 15);
  EXPECT_EQ(seen[2].data_length, 665);
}

TEST_F(ReadTest, GetDirectTakesThePositionLowWordFirst) {
  // Static, so that the lambda can reach it without a capture.
  static std::uint8_t sent[4];
  platform::set_record_manager_observer([](const platform::BtrieveParams& p) {
    if (p.operation == 23) std::memcpy(sent, p.data, 4);
  });
  // Each byte's value is its expected place: 0x04030201 must go out as 1, 2, 3, 4, the low word
  // 0x0201 first and the low byte first in each word.
  EXPECT_EQ(btv_try_absolute(area_.data(), 0x04030201, 0), 0);  // no such record
  EXPECT_EQ(sent[0], 1);
  EXPECT_EQ(sent[1], 2);
  EXPECT_EQ(sent[2], 3);
  EXPECT_EQ(sent[3], 4);
}

TEST_F(ReadTest, TryAbsoluteAbsorbsEveryStatus) {
  // A position far beyond the end of this three-record file; the failure comes back as 0 and the
  // program goes on.
  EXPECT_EQ(btv_try_absolute(area_.data(), 0x7fff0000, 0), 0);
}

TEST_F(ReadTest, StepWalksThePhysicalOrderAndAbsorbsTheEnd) {
  int count = 0;
  // The first step is counted apart because it uses another operation; the loop then adds two more
  // and stops when the step past the third record returns 0.
  if (btv_step(area_.data(), kStepFirst)) {
    ++count;
    while (btv_step(area_.data(), kStepNext)) ++count;
  }
  EXPECT_EQ(count, 3);
}

TEST_F(ReadTest, ALongerRecordEndsInAZeroByteAndCountsAsRead) {
  // Variable-length records: a fixed part of 8 bytes and up to 40 in all. The file is
  // opened with a record length of 12, shorter than the record that is read back.
  btv_test::create_file("VAR.DAT", 8, {{1, 4, 0}}, btv_test::kVariableRecords);
  BtvFile* var = open_file("VAR.DAT", 12);
  std::vector<std::uint8_t> longer = record(30, "KEY1abcdefghijklmnopqrstuvwxyz");
  btv_insert_len(longer.data(), 30);

  // Larger than the 12 bytes the file was opened with and filled with 0xEE, so a write beyond byte
  // 11 would show.
  std::vector<std::uint8_t> got(16, 0xEE);
  btv_get(got.data(), "KEY1", 0, kGetEqual);
  EXPECT_EQ(btv_status, 0);
  EXPECT_EQ(std::memcmp(got.data(), "KEY1abcdefg", 11), 0);
  // Of the 12 bytes read, the last gives way to the zero: 11 characters of the record remain, up
  // to the g.
  EXPECT_EQ(got[11], 0);
  for (std::size_t i = 12; i < got.size(); ++i) EXPECT_EQ(got[i], 0xEE) << i;
  // The length that fitted, not the 30 bytes stored.
  EXPECT_EQ(btv_data_length(), 12);
  EXPECT_EQ(var->record_length, 12);
}

}  // namespace

// Insert at a position given (Engine::insert_at), on files of both layouts: the record
// takes that position and keeps it, a position not above every one the file holds is
// refused with 43 and its reason and writes nothing, a plain Insert goes on after it,
// and inside a transaction an abort takes it back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

// The one key is the first four bytes and allows duplicates, so a repeated tag alone gives no
// reason to refuse a record.
std::vector<std::uint8_t> spec() {
  return file_spec(8, {{{1, 4, kDuplicates, kUnsignedBinary}}});
}

std::string record(std::uint32_t tag) {
  return le(tag, 4) + "abcd";
}

// Reads the position of the block's current record, low byte first: 0A 00 00 00 gives 10. The loop
// therefore starts at the last byte.
std::uint32_t position_of(Block& b) {
  std::uint8_t where[4] = {};
  EXPECT_EQ(b.op(kGetPosition, where, sizeof where), kSuccess);
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | where[i];
  return v;
}

std::int16_t insert_at(Block& b, std::uint32_t tag, std::uint32_t position) {
  std::string r = record(tag);
  return b.e.insert_at(b.pos, r.data(), static_cast<std::uint16_t>(r.size()), position);
}

// The positions of the records in physical order.
std::vector<std::uint32_t> positions(Block& b) {
  std::vector<std::uint32_t> out;
  std::string data(8, '\0');
  // Any status but success ends the walk, so an empty file gives an empty list. Asking for the
  // position between steps must leave the current record where it is.
  for (int op = kStepFirst; b.op(op, data.data(), 8) == kSuccess; op = kStepNext)
    out.push_back(position_of(b));
  return out;
}

class InsertAt : public testing::TestWithParam<FileLayout> {
 protected:
  // An engine set to the layout under test makes the file, but engine_, with default settings,
  // opens it, so the layout has to come from the file itself.
  void SetUp() override {
    Settings s;
    s.create_layout = GetParam();
    Engine maker(s);
    ASSERT_EQ(create(maker, path_, spec()), kSuccess);
    ASSERT_EQ(b_.open(path_), kSuccess);
  }

  // The order of these members matters: path_ is built from dir_, and b_ from engine_.
  ScratchDir dir_;
  std::string path_ = dir_.file("FILE.DAT");
  Engine engine_;
  Block b_{engine_};
};

TEST_P(InsertAt, TheRecordTakesThePositionGivenAndAPlainInsertGoesOnAfterIt) {
  ASSERT_EQ(insert_at(b_, 1, 5), kSuccess);
  ASSERT_EQ(insert_at(b_, 2, 9), kSuccess);
  ASSERT_EQ(b_.insert(record(3)), kSuccess);
  // One above the highest position held, 9; the gap from 6 to 8 is not filled.
  EXPECT_EQ(position_of(b_), 10u);
  EXPECT_EQ(positions(b_), (std::vector<std::uint32_t>{5, 9, 10}));
  std::string data(8, '\0');
  // Get Direct takes the position from the first four bytes of the data area, then puts the record
  // over them.
  std::uint8_t at[4] = {9, 0, 0, 0};
  std::memcpy(data.data(), at, 4);
  ASSERT_EQ(b_.op(kGetDirect, data.data(), 8), kSuccess);
  EXPECT_EQ(data, record(2));
}

TEST_P(InsertAt, APositionNotAboveEveryOneHeldIsRefusedAndWritesNothing) {
  ASSERT_EQ(insert_at(b_, 1, 5), kSuccess);
  // Equal, below and zero: 5 itself is refused because a new position must be strictly higher. The
  // reason is compared only for positions above 0.
  for (std::uint32_t position : {5u, 3u, 0u}) {
    EXPECT_EQ(insert_at(b_, 2, position), kInvalidRecordAddress) << position;
    if (position > 0) {
      EXPECT_NE(engine_.last_reason().find("position 5"), std::string::npos);
    }
  }
  EXPECT_EQ(positions(b_), (std::vector<std::uint32_t>{5}));
}

TEST_P(InsertAt, AnAbortedTransactionTakesTheRecordsBack) {
  std::uint16_t n = 0;
  ASSERT_EQ(engine_.call(kBeginTransaction, b_.pos, nullptr, &n, nullptr, 0), kSuccess);
  ASSERT_EQ(insert_at(b_, 1, 7), kSuccess);
  ASSERT_EQ(insert_at(b_, 2, 8), kSuccess);
  // Position 8 counts as held although its insert is not yet committed. The refusal leaves the
  // transaction open, so the abort below still succeeds.
  EXPECT_EQ(insert_at(b_, 3, 8), kInvalidRecordAddress);
  ASSERT_EQ(engine_.call(kAbortTransaction, b_.pos, nullptr, &n, nullptr, 0), kSuccess);
  EXPECT_TRUE(positions(b_).empty());
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, InsertAt,
                         testing::Values(FileLayout::kOwn, FileLayout::kCommon),
                         [](const testing::TestParamInfo<FileLayout>& p) {
                           return p.param == FileLayout::kOwn ? std::string("Own")
                                                              : std::string("Common");
                         });

TEST(InsertAtCommon, APositionOfTwoToTheThirtyFirstIsBeyondTheLayout) {
  ScratchDir dir;
  Settings s;
  s.create_layout = FileLayout::kCommon;
  Engine engine(s);
  ASSERT_EQ(create(engine, dir.file("FILE.DAT"), spec()), kSuccess);
  Block b{engine};
  ASSERT_EQ(b.open(dir.file("FILE.DAT")), kSuccess);
  // The file is still empty, so only the layout's upper limit can refuse this; one less,
  // 0x7fffffff, is accepted below.
  EXPECT_EQ(insert_at(b, 1, 0x80000000u), kInvalidRecordAddress);
  EXPECT_NE(engine.last_reason().find("2^31"), std::string::npos);
  ASSERT_EQ(insert_at(b, 1, 0x7fffffffu), kSuccess);
  EXPECT_EQ(positions(b), (std::vector<std::uint32_t>{0x7fffffffu}));
}

}  // namespace
}  // namespace recman::test

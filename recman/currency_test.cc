// Currency: where each operation leaves a position block, and what the next operation
// then finds.
#include <gtest/gtest.h>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

// Records "tag value": key 0 on the 2-byte tag, key 1 on the 2-byte value (modifiable,
// duplicates). Tags and values go in reverse order to each other.
class Currency : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("CUR.DAT");
    ASSERT_EQ(
        test::create(e, path, test::file_spec(4, {{{1, 2}}, {{3, 2, kModifiable | kDuplicates}}})),
        kSuccess);
    ASSERT_EQ(b.open(path), kSuccess);
    for (std::string r : {"10e5", "20d4", "30c3", "40b2", "50a1"}) ASSERT_EQ(b.insert(r), kSuccess);
  }
  std::string read(int op, int key, const std::string& value = {}) {
    std::string record;
    std::int16_t status = b.get(op, key, value.empty() ? b.key_text(2) : value, &record);
    return status == kSuccess ? record : "status " + std::to_string(status);
  }

  test::ScratchDir dir;
  Engine e;
  std::string path;
  Block b{e};
};

TEST_F(Currency, GetNextAfterDeleteGivesTheFollowingRecord) {
  EXPECT_EQ(read(kGetEqual, 0, "30"), "30c3");
  ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
  EXPECT_EQ(read(kGetNext, 0), "40b2");
  ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
  EXPECT_EQ(read(kGetPrevious, 0), "20d4");
  // After Delete there is no current record to update, delete or locate.
  ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
  EXPECT_EQ(b.op(kDelete, nullptr, 0), kInvalidPositioning);
  EXPECT_EQ(b.update("20zz"), kInvalidPositioning);
  std::uint8_t position[4];
  EXPECT_EQ(b.op(kGetPosition, position, 4), kInvalidPositioning);
}

TEST_F(Currency, UpdateThatMovesTheKeyMovesThePlace) {
  EXPECT_EQ(read(kGetEqual, 1, "d4"), "20d4");
  ASSERT_EQ(b.update("20f0"), kSuccess);  // d4 -> f0, now the last on key 1
  EXPECT_EQ(b.key_text(2), "f0");
  EXPECT_EQ(read(kGetNext, 1), "status 9");
  EXPECT_EQ(read(kGetPrevious, 1), "10e5");
  // The tag is not modifiable.
  EXPECT_EQ(b.update("21e5"), kModifiableKeyError);
  EXPECT_EQ(read(kGetEqual, 0, "10"), "10e5");
}

TEST_F(Currency, GetDirectChangesTheKeyPath) {
  EXPECT_EQ(read(kGetEqual, 0, "40"), "40b2");
  std::uint8_t position[4];
  ASSERT_EQ(b.op(kGetPosition, position, 4), kSuccess);
  EXPECT_EQ(b.length, 4);
  EXPECT_EQ(read(kGetFirst, 0), "10e5");
  std::string area(4, '\0');
  std::copy(position, position + 4, area.begin());
  area.resize(100);
  ASSERT_EQ(b.op(kGetDirect, area.data(), 100, 1), kSuccess);
  EXPECT_EQ(area.substr(0, b.length), "40b2");
  EXPECT_EQ(b.key_text(2), "b2");
  EXPECT_EQ(read(kGetNext, 1), "30c3");  // on key 1 the next value after b2
  EXPECT_EQ(read(kGetNext, 0), "status 7");

  area.assign(4, '\0');  // position 0 holds no record
  EXPECT_EQ(b.op(kGetDirect, area.data(), 4, 0), kInvalidRecordAddress);
  area = std::string("\x7f\0\0\0", 4);
  EXPECT_EQ(b.op(kGetDirect, area.data(), 4, 0), kInvalidRecordAddress);
}

TEST_F(Currency, NextAndPreviousNeedAPlaceOnTheSameKey) {
  Block other{e};
  ASSERT_EQ(other.open(path), kSuccess);
  EXPECT_EQ(other.get(kGetNext, 0, "10"), kInvalidPositioning);  // no currency yet
  EXPECT_EQ(other.update("10zz"), kInvalidPositioning);
  EXPECT_EQ(read(kGetFirst, 1), "50a1");
  EXPECT_EQ(read(kGetNext, 0), "status 7");
  EXPECT_EQ(read(kGetNext, 1), "40b2");
  EXPECT_EQ(read(kGetPrevious, 1), "50a1");
  EXPECT_EQ(read(kGetPrevious, 1), "status 9");
  // Each block keeps its own place.
  EXPECT_EQ(other.get(kGetLast, 0), kSuccess);
  EXPECT_EQ(read(kGetNext, 1), "40b2");
}

TEST_F(Currency, InsertMakesTheNewRecordCurrent) {
  ASSERT_EQ(b.insert("25zz", 0), kSuccess);
  EXPECT_EQ(b.key_text(2), "25");
  EXPECT_EQ(read(kGetNext, 0), "30c3");
  ASSERT_EQ(b.insert("35cc", 1), kSuccess);
  EXPECT_EQ(b.key_text(2), "cc");
  EXPECT_EQ(read(kGetPrevious, 1), "30c3");
}

TEST_F(Currency, StepsWalkPhysicalOrderAndHandOverToKeys) {
  std::string record(4, '\0');
  auto step = [&](int op) {
    std::int16_t status = b.op(op, record.data(), 4);
    return status == kSuccess ? record : "status " + std::to_string(status);
  };
  EXPECT_EQ(step(kStepNext), "status 9");  // from the record inserted last
  Block fresh{e};
  ASSERT_EQ(fresh.open(path), kSuccess);
  EXPECT_EQ(fresh.op(kStepNext, record.data(), 4), kInvalidPositioning);
  EXPECT_EQ(step(kStepFirst), "10e5");
  EXPECT_EQ(step(kStepNext), "20d4");
  ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
  EXPECT_EQ(step(kStepNext), "30c3");
  EXPECT_EQ(step(kStepPrevious), "10e5");
  EXPECT_EQ(step(kStepPrevious), "status 9");
  EXPECT_EQ(step(kStepLast), "50a1");
  EXPECT_EQ(step(kStepNext), "status 9");
  // From a stepped-to record, Get Next goes on along whichever key is asked.
  EXPECT_EQ(step(kStepFirst), "10e5");
  EXPECT_EQ(read(kGetNext, 0), "30c3");
  EXPECT_EQ(step(kStepFirst), "10e5");
  EXPECT_EQ(read(kGetPrevious, 1), "30c3");  // e5 is the highest value; c3 the one below
}

TEST_F(Currency, KeyOnlyGetsAndLockBiasesPosition) {
  std::string area = "untouched";
  ASSERT_EQ(b.op(kKeyOnly + kGetLast, area.data(), static_cast<std::uint16_t>(area.size()), 0),
            kSuccess);
  EXPECT_EQ(area, "untouched");
  EXPECT_EQ(b.key_text(2), "50");
  EXPECT_EQ(read(kGetPrevious, 0), "40b2");  // the key-only read set the place
  EXPECT_EQ(read(100 + kGetEqual, 0, "20"), "20d4");
  EXPECT_EQ(read(400 + kGetNext, 0), "30c3");
  ASSERT_EQ(b.op(200 + kKeyOnly + kGetFirst, area.data(), 0, 1), kSuccess);
  EXPECT_EQ(b.key_text(2), "a1");
  EXPECT_EQ(b.op(99, nullptr, 0), kInvalidOperation);
  EXPECT_EQ(b.op(kKeyOnly + kGetNext + 10, nullptr, 0), kInvalidOperation);
}

TEST(AutoIncrement, ZeroTakesTheHighestValuePlusOne) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("AUTO.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(6, {{{1, 4, 0, kAutoIncrement}}})), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  std::string record = test::le(0, 4) + "aa";
  ASSERT_EQ(b.op(kInsert, record.data(), 6), kSuccess);
  EXPECT_EQ(record, test::le(1, 4) + "aa");  // the value given comes back in the record
  EXPECT_EQ(b.key_text(4), test::le(1, 4));
  ASSERT_EQ(b.insert(test::le(10, 4) + "bb"), kSuccess);
  record = test::le(0, 4) + "cc";
  ASSERT_EQ(b.op(kInsert, record.data(), 6), kSuccess);
  EXPECT_EQ(record, test::le(11, 4) + "cc");
  EXPECT_EQ(b.insert(test::le(10, 4) + "dd"), kDuplicateKey);
}

}  // namespace
}  // namespace recman

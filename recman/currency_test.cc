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
    fresh({"10e5", "20d4", "30c3", "40b2", "50a1"});
  }
  // The file made again with these records, inserted on key 0; the last of them on key
  // last_key.
  void fresh(const std::vector<std::string>& records, int last_key = 0) {
    b.close();
    ASSERT_EQ(
        test::create(e, path, test::file_spec(4, {{{1, 2}}, {{3, 2, kModifiable | kDuplicates}}})),
        kSuccess);
    ASSERT_EQ(b.open(path), kSuccess);
    for (std::size_t i = 0; i < records.size(); ++i)
      ASSERT_EQ(b.insert(records[i], i + 1 == records.size() ? last_key : 0), kSuccess);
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
  ASSERT_EQ(b.update("20f0", 1), kSuccess);  // d4 -> f0, now the last on key 1
  EXPECT_EQ(b.key_text(2), "f0");
  EXPECT_EQ(read(kGetNext, 1), "status 9");
  EXPECT_EQ(read(kGetPrevious, 1), "10e5");
  // The tag is not modifiable.
  EXPECT_EQ(b.update("21e5", 1), kModifiableKeyError);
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

// Update and Delete after a get: a key-only get (+50) establishes no record to change.
struct WriteAfterGet {
  const char* name;
  int get;            // the get that places the block, after a Get First on the same key
  int key;            // its key number, and Update's
  const char* value;  // the key value it is given
  int write;          // kUpdate or kDelete
  std::int16_t status;
  const char* target;  // the tag of the record the get lands on
};

const WriteAfterGet kWritesAfterGets[] = {
    {"Get Equal +50, Update", kKeyOnly + kGetEqual, 0, "30", kUpdate, kInvalidPositioning, "30"},
    {"Get Equal +50, Delete", kKeyOnly + kGetEqual, 0, "30", kDelete, kInvalidPositioning, "30"},
    {"Get Last +50 on key 1, Update", kKeyOnly + kGetLast, 1, "", kUpdate, kInvalidPositioning,
     "10"},
    {"Get Next +50, Delete", kKeyOnly + kGetNext, 0, "", kDelete, kInvalidPositioning, "20"},
    {"Get Greater +50 on key 1, Delete", kKeyOnly + kGetGreater, 1, "b2", kDelete,
     kInvalidPositioning, "30"},
    {"Get Equal, Update", kGetEqual, 0, "30", kUpdate, kSuccess, "30"},
    {"Get Next, Delete", kGetNext, 0, "", kDelete, kSuccess, "20"},
    {"Get Greater on key 1, Update", kGetGreater, 1, "b2", kUpdate, kSuccess, "30"},
};

TEST_F(Currency, KeyOnlyGetsLeaveNoRecordToUpdateOrDelete) {
  for (const WriteAfterGet& c : kWritesAfterGets) {
    SCOPED_TRACE(c.name);
    fresh({"10e5", "20d4", "30c3", "40b2", "50a1"});
    std::string before = read(kGetEqual, 0, c.target);
    ASSERT_EQ(read(kGetFirst, c.key).size(), 4u);
    ASSERT_EQ(b.get(c.get, c.key, *c.value ? c.value : b.key_text(2)), kSuccess);
    std::int16_t status = c.write == kUpdate ? b.update(std::string(c.target) + "zz", c.key)
                                             : b.op(kDelete, nullptr, 0, c.key);
    EXPECT_EQ(status, c.status);
    std::string after = read(kGetEqual, 0, c.target);
    std::uint8_t stat[kStatDataLength];
    ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
    if (c.status != kSuccess) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(stat[6], 5);
    } else if (c.write == kUpdate) {
      EXPECT_EQ(after, std::string(c.target) + "zz");
    } else {
      EXPECT_EQ(after, "status 4");
      EXPECT_EQ(stat[6], 4);
    }
  }
}

// Update's key number is the key path of the read; the key area comes back with that
// key's value from the updated record.
struct UpdatePath {
  const char* name;
  int read;        // how the record 30c3 is made current: a get, kStepLast, kGetDirect, kInsert
  int read_key;    // the get's key number
  int update_key;  // Update's key number
  std::uint8_t key_room;  // the key area's length given to Update
  std::int16_t status;
  const char* key_area;  // what the key area holds afterwards ("##": untouched)
};

const UpdatePath kUpdatePaths[] = {
    {"read on key 0, updated on key 0", kGetEqual, 0, 0, 255, kSuccess, "30"},
    {"read on key 1, updated on key 1", kGetEqual, 1, 1, 255, kSuccess, "zz"},
    {"read on key 0, updated on key 1", kGetEqual, 0, 1, 255, kDifferentKeyNumber, "##"},
    {"read on key 1, updated on key 0", kGetEqual, 1, 0, 255, kDifferentKeyNumber, "##"},
    {"read on key 1, key 2 that the file lacks", kGetEqual, 1, 2, 255, kInvalidKeyNumber, "##"},
    {"read on key 1, a key area too short", kGetEqual, 1, 1, 1, kKeyBufferTooShort, "##"},
    {"read on key 1, key number -1 is the path", kGetEqual, 1, -1, 255, kSuccess, "zz"},
    {"Get Direct on key 1, updated on key 1", kGetDirect, 1, 1, 255, kSuccess, "zz"},
    {"Get Direct on key 1, updated on key 0", kGetDirect, 1, 0, 255, kDifferentKeyNumber, "##"},
    {"Insert on key 1, updated on key 0", kInsert, 1, 0, 255, kDifferentKeyNumber, "##"},
    {"a step: no path, any key", kStepLast, 0, 1, 255, kSuccess, "##"},
};

TEST_F(Currency, UpdateTakesTheKeyPathOfTheRead) {
  for (const UpdatePath& c : kUpdatePaths) {
    SCOPED_TRACE(c.name);
    // The insert itself places the block in the kInsert case.
    fresh({"40b2", "30c3"}, c.read == kInsert ? c.read_key : 0);
    std::string record(4, '\0');
    if (c.read == kInsert) {
      // placed by the insert
    } else if (c.read == kStepLast) {
      ASSERT_EQ(b.op(kStepLast, record.data(), 4), kSuccess);
    } else if (c.read == kGetDirect) {
      ASSERT_EQ(read(kGetEqual, 0, "30"), "30c3");
      ASSERT_EQ(b.op(kGetPosition, record.data(), 4), kSuccess);
      ASSERT_EQ(read(kGetLast, 0), "40b2");
      ASSERT_EQ(b.op(kGetDirect, record.data(), 4, c.read_key), kSuccess);
    } else {
      ASSERT_EQ(read(c.read, c.read_key, c.read_key == 0 ? "30" : "c3"), "30c3");
    }
    std::string updated = "30zz";
    std::fill(b.key.begin(), b.key.end(), '#');
    std::uint16_t length = 4;
    std::int16_t status = e.call(kUpdate, b.pos, updated.data(), &length, b.key.data(),
                                 static_cast<std::int8_t>(c.update_key), c.key_room);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(b.key_text(2), c.key_area);
    EXPECT_EQ(read(kGetEqual, 0, "30"), c.status == kSuccess ? "30zz" : "30c3");
  }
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

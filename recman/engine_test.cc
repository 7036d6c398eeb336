// The basic round of a file: create, open, insert, keyed reads, update, stat, close.
#include <gtest/gtest.h>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;
using test::le;
using test::Seg;

// The steps share one file and one position block, so each relies on the records and the current
// record that the steps before it left.
TEST(Engine, CreateInsertReadUpdateStat) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("PEOPLE.DAT");
  // 0-1 id (integer), 2-11 name (string, duplicates, modifiable)
  ASSERT_EQ(test::create(
                e, path,
                test::file_spec(12, {{{1, 2, 0, kInteger}}, {{3, 10, kDuplicates | kModifiable}}})),
            kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.insert(le(7, 2) + "Smith     "), kSuccess);
  ASSERT_EQ(b.insert(le(3, 2) + "Jones     "), kSuccess);
  // Key 0 lacks kDuplicates, so a second id 3 is refused, and the record count that Stat gives
  // below stays at 2.
  ASSERT_EQ(b.insert(le(3, 2) + "Other     "), kDuplicateKey);

  std::string record;
  ASSERT_EQ(b.get(kGetEqual, 0, le(7, 2), &record), kSuccess);
  EXPECT_EQ(record, le(7, 2) + "Smith     ");
  EXPECT_EQ(b.length, 12);
  // "K" sorts after Jones and before Smith, so the search lands on Smith and makes it the current
  // record, the one the update below changes.
  ASSERT_EQ(b.get(kGetGreaterOrEqual, 1, "K         ", &record), kSuccess);
  EXPECT_EQ(record.substr(2), "Smith     ");
  EXPECT_EQ(b.key_text(10), "Smith     ");
  ASSERT_EQ(b.update(le(7, 2) + "Adams     ", 1), kSuccess);
  ASSERT_EQ(b.get(kGetFirst, 1, {}, &record), kSuccess);
  EXPECT_EQ(record.substr(2), "Adams     ");
  EXPECT_EQ(b.get(kGetEqual, 0, le(5, 2)), kKeyNotFound);
  // The ids are 3 and 7: nothing follows 8, hence the end of the file, while the exact search for
  // 5 finds no key.
  EXPECT_EQ(b.get(kGetGreaterOrEqual, 0, le(8, 2)), kEndOfFile);

  std::uint8_t stat[kStatDataLength];
  ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  EXPECT_EQ(b.length, 16 + 2 * 16);
  EXPECT_EQ(stat[0], 12);
  EXPECT_EQ(stat[4], 2);       // keys
  EXPECT_EQ(stat[6], 2);       // records
  EXPECT_EQ(stat[16 + 6], 2);  // unique values of key 0
  EXPECT_EQ(b.close(), kSuccess);
  EXPECT_EQ(b.get(kGetFirst, 0), kFileNotOpen);
}

}  // namespace
}  // namespace recman

// Create data checked and kept, Stat data given back, and where the statements on a file
// find their rows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "recman/recman.h"
#include "recman/schema.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;
using test::Seg;

TEST(Create, StatGivesBackWhatCreateWasGiven) {
  test::ScratchDir dir;
  Engine e;
  std::vector<std::uint8_t> acs = {0xAC, 'U', 'P', 'P', 'E', 'R', ' ', ' ', ' '};
  for (int i = 0; i < 256; ++i) acs.push_back(static_cast<std::uint8_t>(i));
  auto spec = test::file_spec(
      100,
      {{{1, 4, kModifiable, kAutoIncrement}},
       {{5, 2, kDuplicates | kDescending, kInteger}, {7, 10, kDuplicates | kAlternate}},
       {{17, 8, kNullAll | kCaseInsensitive, kZString, 0x20}}},
      kVariableLength | kBlankTruncation | kCompression, acs);
  spec[2] = 0x00;  // page size 2048
  spec[3] = 0x08;
  spec[12] = 0x5A;    // reserved bytes are kept
  spec[16 + 14] = 3;  // manual key number, kept
  std::string path = dir.file("STAT.DAT");
  ASSERT_EQ(test::create(e, path, spec), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.insert(std::string(4, '\0') + std::string(96, 'x')), kSuccess);
  std::vector<std::uint8_t> stat(kStatDataLength);
  ASSERT_EQ(b.op(kStat, stat.data(), kStatDataLength), kSuccess);
  ASSERT_EQ(b.length, spec.size());
  stat.resize(b.length);
  EXPECT_EQ(stat[6], 1);       // one record
  EXPECT_EQ(stat[16 + 6], 1);  // one value of key 0
  EXPECT_EQ(stat[16 + 32 + 6], 1);
  for (int at : {6, 16 + 6, 16 + 16 + 6, 16 + 32 + 6, 16 + 48 + 6})
    stat[static_cast<std::size_t>(at)] = 0;
  EXPECT_EQ(stat, spec);
  // Too short an area: the first part, and 22.
  ASSERT_EQ(b.op(kStat, stat.data(), 20), kDataBufferLength);
  EXPECT_EQ(b.length, 20);
}

// What Create's key number does with a file of the name: -1 keeps it (59), anything else
// puts a new, empty file in its place unless this Engine has it open (85).
struct OverCase {
  const char* name;
  const char* existing;  // "ours": a file with one record; "text": not one of ours; "": none
  bool open_here;
  std::int8_t key_number;
  std::int16_t status;
};

const OverCase kOverCases[] = {
    {"no file, 0", "", false, kCreateOverwrite, kSuccess},
    {"no file, -1", "", false, kCreateNew, kSuccess},
    {"ours, 0 creates over it", "ours", false, kCreateOverwrite, kSuccess},
    {"ours, any other number creates over it", "ours", false, 5, kSuccess},
    {"ours, -1 keeps it", "ours", false, kCreateNew, kFileExists},
    {"ours open here, 0", "ours", true, kCreateOverwrite, kFileInUse},
    {"ours open here, -1", "ours", true, kCreateNew, kFileExists},
    {"not ours, 0 creates over it", "text", false, kCreateOverwrite, kSuccess},
    {"not ours, -1 keeps it", "text", false, kCreateNew, kFileExists},
};

TEST(Create, KeyNumberDecidesWhetherAnExistingFileIsKept) {
  auto spec = test::file_spec(4, {{{1, 4}}});
  for (const OverCase& c : kOverCases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    Engine e;
    std::string path = dir.file("TWICE.DAT");
    Block b{e};
    if (std::string(c.existing) == "ours") {
      ASSERT_EQ(test::create(e, path, spec), kSuccess);
      ASSERT_EQ(b.open(path), kSuccess);
      ASSERT_EQ(b.insert("keep"), kSuccess);
      if (!c.open_here) {
        ASSERT_EQ(b.close(), kSuccess);
      }
    } else if (std::string(c.existing) == "text") {
      std::ofstream(path) << "some text";
    }
    EXPECT_EQ(test::create(e, path, spec, c.key_number), c.status);
    if (c.open_here) {
      ASSERT_EQ(b.close(), kSuccess);
    }
    if (c.status == kSuccess) {
      ASSERT_EQ(b.open(path), kSuccess);
      EXPECT_EQ(b.get(kGetFirst, 0), kEndOfFile);  // a new, empty file
    } else if (std::string(c.existing) == "ours") {
      ASSERT_EQ(b.open(path), kSuccess);
      EXPECT_EQ(b.get(kGetEqual, 0, "keep"), kSuccess);
    } else {
      EXPECT_EQ(b.open(path), kNotRecordManagerFile);
    }
  }
  test::ScratchDir dir;
  Engine e;
  EXPECT_EQ(test::create(e, dir.file("NO/SUCH/DIR.DAT"), spec), kCreateIoError);
  EXPECT_EQ(test::create(e, dir.path(), spec), kCreateIoError);  // a directory is never replaced
}

struct BadSpec {
  const char* name;
  std::vector<std::uint8_t> spec;
  std::int16_t status;
};

std::vector<std::uint8_t> with(std::vector<std::uint8_t> spec, std::size_t at, std::uint8_t value) {
  spec[at] = value;
  return spec;
}

std::vector<BadSpec> bad_specs() {
  auto good = test::file_spec(10, {{{1, 4}}});
  std::vector<std::uint8_t> many_keys =
      test::file_spec(100, std::vector<std::vector<Seg>>(25, {{1, 4, kDuplicates}}));
  auto bad_acs = test::file_spec(10, {{{1, 4, kAlternate}}}, 0, std::vector<std::uint8_t>(265, 0));
  return {
      {"data shorter than a file specification",
       std::vector<std::uint8_t>(good.begin(), good.begin() + 10), kDataBufferLength},
      {"key specification cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
       kDataBufferLength},
      {"page size not a multiple of 512", with(good, 2, 0x01), kPageSizeError},
      {"page size above 4096", with(good, 3, 0x20), kPageSizeError},
      {"more than 24 keys", many_keys, kNumberOfKeys},
      {"record length below 4", test::file_spec(3, {{{1, 2}}}), kInvalidRecordLength},
      {"key beyond the record", test::file_spec(10, {{{8, 4}}}), kInvalidKeyPosition},
      {"key at position 0", test::file_spec(10, {{{0, 4}}}), kInvalidKeyPosition},
      {"key of length 0", test::file_spec(10, {{{1, 0}}}), kInvalidKeyLength},
      {"integer of 3 bytes", test::file_spec(10, {{{1, 3, 0, kInteger}}}), kInvalidKeyLength},
      {"float of 2 bytes", test::file_spec(10, {{{1, 2, 0, kFloat}}}), kInvalidKeyLength},
      {"date of 3 bytes", test::file_spec(10, {{{1, 3, 0, kDate}}}), kInvalidKeyLength},
      {"unknown type", test::file_spec(10, {{{1, 4, 0, 7}}}), kKeyTypeError},
      {"segments that differ in duplicates", test::file_spec(10, {{{1, 2, kDuplicates}, {3, 2}}}),
       kInconsistentKeyFlags},
      {"autoincrement with duplicates",
       test::file_spec(10, {{{1, 4, kDuplicates, kAutoIncrement}}}), kInconsistentKeyFlags},
      {"case-insensitive integer", test::file_spec(10, {{{1, 4, kCaseInsensitive, kInteger}}}),
       kInconsistentKeyFlags},
      {"alternate sequence missing", test::file_spec(10, {{{1, 4, kAlternate}}}), kInvalidAcs},
      {"alternate sequence without its mark", bad_acs, kInvalidAcs},
  };
}

TEST(Create, RefusesBadSpecificationsAndMakesNoFile) {
  test::ScratchDir dir;
  Engine e;
  for (const BadSpec& c : bad_specs()) {
    std::string path = dir.file("BAD.DAT");
    EXPECT_EQ(test::create(e, path, c.spec), c.status) << c.name;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << c.name;
  }
}

// A new file may be used by whoever the umask lets in (a BBS running as another user of
// the group), as the files of any program are; replacing a file makes it anew.
TEST(Create, TheFileModeIsWhatTheUmaskLeavesOf0666) {
  test::ScratchDir dir;
  Engine e;
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {002, 0664}, {077, 0600}, {0, 0666}};
  mode_t saved = umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    umask(c.umask);
    // A new file, then one made over it.
    for (std::int8_t key_number : {kCreateNew, kCreateOverwrite}) {
      std::string path = dir.file("MODE.DAT");
      ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4}}}), key_number), kSuccess);
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.mode);
      if (key_number == kCreateOverwrite) unlink(path.c_str());
    }
  }
  umask(saved);
}

// Every statement on a record or an index seeks; none reads a whole table.
TEST(Schema, EveryStatementSeeks) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("PLAN.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(10, {{{1, 4}}, {{5, 2, kDuplicates}}})),
            kSuccess);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  for (int kind = 0; kind < static_cast<int>(Sql::kCount); ++kind) {
    for (int key = 0; key < 2; ++key) {
      std::string sql = "EXPLAIN QUERY PLAN " + statement_sql(static_cast<Sql>(kind), "main", key);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        bool scan = detail.rfind("SCAN", 0) == 0;
        // The one-row tables of the file's description may be read whole.
        bool description = detail.find("recman_") != std::string::npos;
        EXPECT_FALSE(scan && !description) << sql << ": " << detail;
      }
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace recman

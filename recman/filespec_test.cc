// Create data checked and kept, Stat data given back, and where the statements on a file
// find their rows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "recman/own/schema.h"
#include "recman/recman.h"
#include "testsupport/recman_calls.h"
#include "testsupport/recman_layout1.h"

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

// The file version at byte 5 of the file specification: a version the classic engines
// put there is kept and reported by Stat; the key count is the byte before it.
struct VersionCase {
  std::uint8_t version;
  std::int16_t status;
};

const VersionCase kVersionCases[] = {
    {0x00, kSuccess}, {0x50, kSuccess},      {0x60, kSuccess},      {0x70, kSuccess},
    {0x95, kSuccess}, {0x01, kNumberOfKeys}, {0x61, kNumberOfKeys}, {0xFF, kNumberOfKeys},
};

TEST(Create, TakesTheFileVersionAtByte5AndStatGivesItBack) {
  for (const VersionCase& c : kVersionCases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    test::ScratchDir dir;
    Engine e;
    std::string path = dir.file("VERSION.DAT");
    auto spec = test::file_spec(8, {{{1, 4}}, {{5, 4, kDuplicates}}});
    spec[5] = c.version;
    ASSERT_EQ(test::create(e, path, spec), c.status);
    if (c.status != kSuccess) {
      EXPECT_NE(access(path.c_str(), F_OK), 0);
      continue;
    }
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess);
    ASSERT_EQ(b.insert("key1same"), kSuccess);
    EXPECT_EQ(b.get(kGetEqual, 1, "same"), kSuccess);
    std::vector<std::uint8_t> stat(kStatDataLength);
    ASSERT_EQ(b.op(kStat, stat.data(), kStatDataLength), kSuccess);
    EXPECT_EQ(stat[4], 2);  // keys
    EXPECT_EQ(stat[5], c.version);
    EXPECT_EQ(b.length, 16 + 2 * 16);
  }
}

// Files of layout 1 (before file versions and an ACS per number) open and work as they
// did: every alternate segment collates by the file's one ACS, whatever number it names.
TEST(Schema, FilesOfLayout1OpenAndWork) {
  test::ScratchDir dir;
  Engine e;
  std::vector<std::uint8_t> reverse = {0xAC, 'R', 'E', 'V', 'E', 'R', 'S', 'E', ' '};
  for (int i = 0; i < 256; ++i) reverse.push_back(static_cast<std::uint8_t>(255 - i));
  std::string path = dir.file("OLD.DAT");
  const std::vector<std::vector<Seg>> keys = {
      {{1, 2}}, {{3, 2, kAlternate | kDuplicates | kModifiable, 0, 0, 1}}};
  ASSERT_TRUE(test::make_layout1_file(path, 6, keys, reverse));
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  for (std::string r : {"01aa..", "02cc..", "03bb.."}) ASSERT_EQ(b.insert(r), kSuccess);
  std::string order, record;
  for (std::int16_t st = b.get(kGetFirst, 1, {}, &record); st == kSuccess;
       st = b.get(kGetNext, 1, b.key_text(2), &record)) {
    order += record.substr(0, 2) + " ";
  }
  EXPECT_EQ(order, "02 03 01 ");  // reversed: cc, bb, aa
  ASSERT_EQ(b.get(kGetEqual, 0, "03"), kSuccess);
  ASSERT_EQ(b.update("03dd..", 0), kSuccess);
  EXPECT_EQ(b.get(kGetFirst, 1, {}, &record), kSuccess);
  EXPECT_EQ(record, "03dd..");
  std::vector<std::uint8_t> stat(kStatDataLength);
  ASSERT_EQ(b.op(kStat, stat.data(), kStatDataLength), kSuccess);
  stat.resize(b.length);
  for (int at : {6, 16 + 6, 32 + 6}) stat[static_cast<std::size_t>(at)] = 0;
  auto spec = test::file_spec(6, keys, 0, reverse);
  EXPECT_EQ(stat, spec);  // version 0, the segment's ACS number 1 and the one ACS
  ASSERT_EQ(b.close(), kSuccess);

  // A layout this engine does not know is not one of its files.
  for (int layout : {0, 3}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = "UPDATE recman_file SET schema_version = " + std::to_string(layout);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(b.open(path), kNotRecordManagerFile) << layout;
  }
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

// Every statement on a record or an index seeks, in either layout; none reads a whole table.
TEST(Schema, EveryStatementSeeks) {
  test::ScratchDir dir;
  Engine e;
  std::string current = dir.file("PLAN.DAT"), old = dir.file("OLD.DAT");
  ASSERT_EQ(
      test::create(e, current, test::file_spec(10, {{{1, 4}}, {{5, 2, kDuplicates}}, {{7, 2}}})),
      kSuccess);
  ASSERT_TRUE(test::make_layout1_sample(old));
  for (int version : {kOldestSchemaVersion, kSchemaVersion}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((version == kSchemaVersion ? current : old).c_str(), &db), SQLITE_OK);
    for (int kind = 0; kind < static_cast<int>(Sql::kCount); ++kind) {
      for (int key = 0; key < 3; ++key) {
        std::string sql = statement_sql(static_cast<Sql>(kind), "main", key, version, 3);
        if (sql.empty()) continue;  // a kind of the other layout
        sql = "EXPLAIN QUERY PLAN " + sql;
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(st) == SQLITE_ROW) {
          std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
          bool scan = detail.rfind("SCAN", 0) == 0;
          // The small tables of the file's description and counts may be read whole.
          bool description = detail.find("recman_") != std::string::npos;
          EXPECT_FALSE(scan && !description) << sql << ": " << detail;
        }
        sqlite3_finalize(st);
      }
    }
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace recman

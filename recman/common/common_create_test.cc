// Create in the common layout (Settings::create_layout): FILE.db beside the name given,
// with the tables, indexes and trigger that the format document's SQL makes, version 3,
// the description in metadata_t and keys_t (a key without an extended type as type 32 or
// 33), and the refusals of a Create that would leave two files under one name.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/file_bytes.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

constexpr std::uint16_t kLength = 40;

const std::vector<std::uint8_t> kUpper = acs_of("UPPER", upper_case_table());

// Keys of every declaration: a unique integer that may not change, a zstring with
// duplicates, a binary key without an extended type (not modifiable), an autoincrement, a
// composite whose string segment has an ACS, a nullable float.
const std::vector<std::vector<Seg>> kKeys = {
    {{1, 4, 0, kInteger}},
    {{5, 10, kDuplicates | kModifiable, kZString}},
    {{15, 2, kBinary, 0}},
    {{17, 4, 0, kAutoIncrement}},
    {{21, 4, kDuplicates | kModifiable | kAlternate, 0},
     {25, 2, kDuplicates | kModifiable, kUnsignedBinary}},
    {{27, 8, kNullAll | kModifiable | kDuplicates, kFloat, 0}},
};

Settings common_settings() {
  Settings s;
  s.create_layout = FileLayout::kCommon;
  return s;
}

// Rows of a query, each as its columns' text joined by '|'.
std::vector<std::string> rows(const std::string& path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (c) row += '|';
      const int type = sqlite3_column_type(st, c);
      if (type == SQLITE_NULL) {
        row += "NULL";
      } else if (type == SQLITE_BLOB) {
        row += "blob" + std::to_string(sqlite3_column_bytes(st, c));
      } else {
        row += reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      }
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(CommonCreate, MakesTheTablesTheDocumentsSqlMakes) {
  ScratchDir dir;
  Engine e(common_settings());
  ASSERT_EQ(create(e, dir.file("FILE.DAT"), file_spec(kLength, kKeys, 0, kUpper)), kSuccess)
      << e.last_reason();
  EXPECT_FALSE(std::filesystem::exists(dir.file("FILE.DAT")));
  const std::string made = dir.file("FILE.db");
  ASSERT_TRUE(std::filesystem::exists(made));
  const std::string reference = dir.file("REFERENCE.db");
  ASSERT_TRUE(make_common_file(reference, common_file_of(kLength, kKeys, 0, kUpper)));
  const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
  EXPECT_EQ(rows(made, schema), rows(reference, schema));
  EXPECT_EQ(rows(made, "SELECT * FROM metadata_t"), std::vector<std::string>{"40|40|1024|0|3"});
  // The segment without an extended type has the type a .DAT's conversion gives it (33, an
  // unsigned binary number); each segment of the composite key carries its first segment's
  // ACS, as the other engine writes keys_t.
  EXPECT_EQ(rows(made,
                 "SELECT number, segment, attributes, data_type, offset, length, "
                 "null_value, acs_name, acs FROM keys_t ORDER BY id"),
            (std::vector<std::string>{
                "0|0|256|1|0|4|0|NULL|NULL",
                "1|0|259|11|4|10|0|NULL|NULL",
                "2|0|4|33|14|2|0|NULL|NULL",
                "3|0|256|15|16|4|0|NULL|NULL",
                "4|0|51|32|20|4|0|UPPER|blob256",
                "4|1|259|14|24|2|0|UPPER|blob256",
                "5|0|267|2|26|8|0|NULL|NULL",
            }));
}

TEST(CommonCreate, TheFileTakesRecordsAsTheOtherEngineWouldRead) {
  ScratchDir dir;
  Engine e(common_settings());
  ASSERT_EQ(create(e, dir.file("FILE.DAT"), file_spec(kLength, kKeys, 0, kUpper)), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(dir.file("FILE.DAT")), kSuccess) << e.last_reason();
  // Binary keys sort as numbers: 256 after 2, though its little-endian bytes come first.
  for (int n : {256, 2}) {
    std::string r(kLength, '\0');
    r.replace(0, 4, le(n, 4));
    r.replace(14, 2, le(n, 2));
    ASSERT_EQ(b.insert(r), kSuccess);
  }
  std::string data;
  ASSERT_EQ(b.get(kGetFirst, 2, {}, &data, kLength), kSuccess);
  EXPECT_EQ(data.substr(14, 2), le(2, 2));
  // The first autoincrement value is 1, the next 2.
  StoredRow first = stored_row(dir.file("FILE.db"), 1, 6),
            second = stored_row(dir.file("FILE.db"), 2, 6);
  EXPECT_TRUE(first.keys[3] == integer_value(1)) << describe(first.keys[3]);
  EXPECT_TRUE(second.keys[3] == integer_value(2)) << describe(second.keys[3]);
  EXPECT_EQ(first.data.substr(16, 4), le(1, 4));
  // The trigger refuses a change of a key that may not change, and so does the engine.
  ASSERT_EQ(b.get(kGetFirst, 0, {}, &data, kLength), kSuccess);
  data.replace(0, 4, le(9, 4));
  EXPECT_EQ(b.update(data, 0), kModifiableKeyError);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("FILE.db").c_str(), &db), SQLITE_OK);
  sqlite3_extended_result_codes(db, 1);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE data_t SET key_2 = 7 WHERE id = 1", nullptr, nullptr, nullptr),
            SQLITE_CONSTRAINT_TRIGGER);
  sqlite3_close(db);
}

TEST(CommonCreate, RefusesWhatWouldLeaveTwoFilesUnderOneName) {
  struct Case {
    const char* what;
    std::function<void(ScratchDir&)> make;
    FileLayout layout;
    std::int8_t key_number;
    std::int16_t status;
    const char* said;  // in the reason line; empty: none
  };
  auto db = [](ScratchDir& d, const char* name) {
    ASSERT_TRUE(make_common_file(d.file(name), common_file_of(kLength, {{{1, 4, 0, kInteger}}})));
  };
  const Case cases[] = {
      {"FILE.db and FILE.DB",
       [&](ScratchDir& d) {
         db(d, "FILE.db");
         db(d, "FILE.DB");
       },
       FileLayout::kCommon, kCreateOverwrite, kInvalidFileName, "both lie beside"},
      {"a recman file at the name",
       [](ScratchDir& d) {
         Engine own;
         ASSERT_EQ(create(own, d.file("FILE.DAT"), file_spec(kLength, {{{1, 4, 0, kInteger}}})),
                   kSuccess);
       },
       FileLayout::kCommon, kCreateOverwrite, kFileExists, "is a recman file"},
      {"a FILE.db, not to be replaced", [&](ScratchDir& d) { db(d, "FILE.db"); },
       FileLayout::kCommon, kCreateNew, kFileExists, ""},
      {"a .DAT, not to be replaced",
       [](ScratchDir& d) { ASSERT_TRUE(testsupport::write_file(d.file("FILE.DAT"), "x")); },
       FileLayout::kCommon, kCreateNew, kFileExists, ""},
      {"a recman file beside a FILE.db", [&](ScratchDir& d) { db(d, "FILE.db"); }, FileLayout::kOwn,
       kCreateOverwrite, kFileExists, "beside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.make(dir);
    const auto before = testsupport::directory_bytes(dir.path());
    Settings s;
    s.create_layout = c.layout;
    Engine e(s);
    EXPECT_EQ(create(e, dir.file("FILE.DAT"), file_spec(kLength, kKeys, 0, kUpper), c.key_number),
              c.status);
    if (*c.said) {
      EXPECT_NE(e.last_reason().find(c.said), std::string::npos) << e.last_reason();
    } else {
      EXPECT_EQ(e.last_reason(), "");
    }
    EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(dir.path())), "");
  }
}

TEST(CommonCreate, ReplacesAFileOfTheLayoutAndRefusesAnAcsWithoutAName) {
  ScratchDir dir;
  Engine e(common_settings());
  ASSERT_EQ(create(e, dir.file("FILE.DAT"), file_spec(kLength, kKeys, 0, kUpper)), kSuccess);
  {
    Block b{e};
    ASSERT_EQ(b.open(dir.file("FILE.DAT")), kSuccess);
    ASSERT_EQ(b.insert(std::string(kLength, '\x01')), kSuccess);
    ASSERT_EQ(b.close(), kSuccess);
  }
  // Over the FILE.DB found beside the name, whatever its letter case.
  std::filesystem::rename(dir.file("FILE.db"), dir.file("FILE.DB"));
  ASSERT_EQ(create(e, dir.file("FILE.DAT"), file_spec(kLength, kKeys, 0, kUpper)), kSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir.file("FILE.db")));
  EXPECT_EQ(rows(dir.file("FILE.DB"), "SELECT COUNT(*) FROM data_t"),
            std::vector<std::string>{"0"});
  // The other engine opens no file whose alternate segment has an ACS without a name.
  EXPECT_EQ(create(e, dir.file("OTHER.DAT"),
                   file_spec(kLength, kKeys, 0, acs_of("", upper_case_table()))),
            kInvalidAcs);
  EXPECT_FALSE(std::filesystem::exists(dir.file("OTHER.db")));
}

}  // namespace
}  // namespace recman::test

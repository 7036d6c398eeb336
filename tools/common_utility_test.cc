// The utility on files of the common SQLite layout: a fixture made with the format's SQL
// (GALMSG.db, no GALMSG.DAT) is shown, saved, dumped and checked under either name a user
// types, loaded and copied into as one transaction, described so that `recman create
// --layout common` makes the same tables; a fault put in by SQL is reported by check.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/common_fixtures.h"
#include "testsupport/file_bytes.h"
#include "testsupport/utility_fixture.h"
#include "tools/commands.h"

namespace recman_tools {
namespace {

namespace fs = std::filesystem;
using recman::test::CommonFile;
using recman::test::integer_value;
using recman::test::text_value;
using test::sequential;
using test::Utility;
using test::write_text;

// The table of the message-like records of utility_fixture.h in the common layout: key 0 a
// unique, not modifiable unsigned binary of 4 bytes; key 1 a case-insensitive zstring of
// 10 with duplicates.
CommonFile message_file() {
  CommonFile f;
  f.record_length = 14;
  f.variable = true;
  f.segments = {{0, 0, 0x0100, 14, 0, 4, 0, "", ""}, {1, 0, 0x0503, 11, 4, 10, 0, "", ""}};
  return f;
}

std::string name_in(const std::string& record) {
  return std::string(record.c_str() + 4);
}

std::uint32_t id_in(const std::string& r) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(r[static_cast<std::size_t>(i)]);
  return v;
}

// The SQL of every table, index and trigger of a database, in name order.
std::string schema_of(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY name", -1,
                       &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + std::string("\n");
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

class CommonUtility : public Utility {
 protected:
  void SetUp() override {
    Utility::SetUp();
    ASSERT_TRUE(recman::test::make_common_file(path("GALMSG.db"), message_file()));
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const std::string& r = records_[i];
      ASSERT_TRUE(
          recman::test::insert_common_record(path("GALMSG.db"), static_cast<std::int64_t>(i + 1), r,
                                             {integer_value(id_in(r)), text_value(name_in(r))}));
    }
  }
};

TEST_F(CommonUtility, EachCommandReadsTheFileUnderEitherName) {
  const std::vector<std::string> by_id = {records_[3], records_[1], records_[0], records_[2]};
  for (const char* name : {"GALMSG.DAT", "GALMSG.db"}) {
    SCOPED_TRACE(name);
    const std::string words =
        std::string(name) == "GALMSG.db"
            ? " (the common SQLite layout)"
            : " (" + path("GALMSG.db") + " beside it, in the common SQLite layout)";
    ASSERT_EQ(run({"stat", path(name)}), kExitOk) << err_;
    EXPECT_EQ(out_.substr(0, out_.find('\n')), "File " + path(name) + words);
    EXPECT_NE(out_.find("record length 14, page size 4096, 2 keys, 4 records"), std::string::npos)
        << out_;

    ASSERT_EQ(run({"save", path(name), path("key0.seq")}), kExitOk) << err_;
    EXPECT_EQ(testsupport::read_file(dir_ / "key0.seq"), sequential(by_id));
    ASSERT_EQ(run({"save", path(name), path("physical.seq"), "--physical"}), kExitOk) << err_;
    EXPECT_EQ(testsupport::read_file(dir_ / "physical.seq"), sequential(records_));

    ASSERT_EQ(run({"dump", path(name), "--physical"}), kExitOk) << err_;
    EXPECT_NE(out_.find("Record 3, position 3, length 3014\n  key 0: 70000\n  key 1: \"MARY\""),
              std::string::npos)
        << out_;

    ASSERT_EQ(run({"check", path(name)}), kExitOk) << err_ << out_;
    EXPECT_EQ(out_, path(name) + words + ": 4 records, 2 keys, no faults\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "GALMSG.DAT")) << "the .DAT was made";
  // The other engine's second name, FILE.DB, is found beside the name and taken when given.
  fs::rename(dir_ / "GALMSG.db", dir_ / "GALMSG.DB");
  for (const char* name : {"GALMSG.DAT", "GALMSG.DB"}) {
    ASSERT_EQ(run({"check", path(name)}), kExitOk) << err_ << out_;
    EXPECT_NE(out_.find(": 4 records, 2 keys, no faults"), std::string::npos) << out_;
    ASSERT_EQ(run({"save", path(name), path("key0.seq")}), kExitOk) << err_;
    EXPECT_EQ(testsupport::read_file(dir_ / "key0.seq"), sequential(by_id));
  }
}

TEST_F(CommonUtility, LoadAndCopyWriteTheKeyColumnsTheFormatComputesOrNothing) {
  write_text(dir_ / "more.seq",
             sequential({test::record(5, "zed", "five"), test::record(6, "", "six")}));
  ASSERT_EQ(run({"load", path("more.seq"), path("GALMSG.DAT")}), kExitOk) << err_;
  EXPECT_EQ(out_, "2 records loaded into " + path("GALMSG.DAT") + "\n");
  recman::test::StoredRow row = recman::test::stored_row(path("GALMSG.db"), 6, 2);
  ASSERT_TRUE(row.found);
  EXPECT_TRUE(row.keys[0] == integer_value(6));
  EXPECT_EQ(row.keys[1].type, SQLITE_NULL) << "a zstring key of an empty name is NULL";
  ASSERT_EQ(run({"check", path("GALMSG.db")}), kExitOk) << out_;

  // A record that repeats key 0 stops the load, and nothing of it stays.
  write_text(dir_ / "again.seq",
             sequential({test::record(8, "new", ""), test::record(7, "tom", "")}));
  EXPECT_EQ(run({"load", path("again.seq"), path("GALMSG.db")}), kExitFailed);
  EXPECT_NE(err_.find("Insert: status 5"), std::string::npos) << err_;
  EXPECT_FALSE(recman::test::stored_row(path("GALMSG.db"), 7, 2).found);

  // Copied into a file of recman's layout and back into an empty one of the common layout.
  ASSERT_EQ(run({"create", path("own.dat"), path("msg.des")}), kExitOk) << err_;
  ASSERT_EQ(run({"copy", path("GALMSG.DAT"), path("own.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"create", path("BACK.DAT"), path("msg.des"), "--layout", "common"}), kExitOk)
      << err_;
  EXPECT_EQ(out_, path("BACK.db") + " (the common SQLite layout, for " + path("BACK.DAT") +
                      ") created: record length 14 (variable), 2 keys\n");
  ASSERT_EQ(run({"copy", path("own.dat"), path("BACK.DAT")}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("BACK.db"), path("back.seq"), "--physical"}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("GALMSG.db"), path("galmsg.seq"), "--physical"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "back.seq"), testsupport::read_file(dir_ / "galmsg.seq"));
  ASSERT_EQ(run({"check", path("BACK.db")}), kExitOk) << out_;
}

TEST_F(CommonUtility, DescribeAndCreateMakeTheTablesTheFormatsSqlMakes) {
  ASSERT_EQ(run({"describe", path("GALMSG.DAT")}), kExitOk) << err_;
  write_text(dir_ / "galmsg.des", out_);
  ASSERT_EQ(run({"create", path("NEW.DAT"), path("galmsg.des"), "--layout", "common"}), kExitOk)
      << err_;
  ASSERT_TRUE(fs::exists(dir_ / "NEW.db"));
  EXPECT_FALSE(fs::exists(dir_ / "NEW.DAT"));
  EXPECT_EQ(schema_of(path("NEW.db")), schema_of(path("GALMSG.db")));
  // recman's own layout is the default; a file of either layout for one name is refused.
  ASSERT_EQ(run({"create", path("OWN.DAT"), path("galmsg.des")}), kExitOk) << err_;
  EXPECT_EQ(run({"stat", path("OWN.DAT")}), kExitOk);
  EXPECT_EQ(out_.substr(0, out_.find('\n')), "File " + path("OWN.DAT"));
  EXPECT_EQ(run({"create", path("OWN.DAT"), path("galmsg.des"), "--layout", "common"}),
            kExitFailed);
  EXPECT_NE(err_.find(path("OWN.DAT") + " is a recman file"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "OWN.db"));
  EXPECT_EQ(run({"create", path("X.DAT"), path("galmsg.des"), "--layout", "other"}), kExitUsage);
  EXPECT_NE(err_.find("--layout takes recman or common, not \"other\""), std::string::npos);
}

TEST_F(CommonUtility, CheckReportsAFaultInTheFileBesideTheName) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("GALMSG.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "UPDATE data_t SET key_1 = 'tom' WHERE id = 2", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(run({"check", path("GALMSG.DAT")}), kExitFailed);
  EXPECT_NE(out_.find("key 1: the record at id 2 holds TEXT 'tom' in key_1, but its record gives "
                      "TEXT 'Tom'"),
            std::string::npos)
      << out_;
  // Two candidates beside the name: refused, with the reason Open gives.
  fs::copy_file(dir_ / "GALMSG.db", dir_ / "GALMSG.DB");
  EXPECT_EQ(run({"check", path("GALMSG.DAT")}), kExitFailed);
  EXPECT_NE(err_.find("Check: status 11"), std::string::npos) << err_;
  EXPECT_NE(err_.find("both lie beside"), std::string::npos) << err_;
}

}  // namespace
}  // namespace recman_tools

// copy moves every record between files of different descriptions, all or none; check
// tells a sound file from a damaged one by its report and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "testsupport/file_bytes.h"
#include "testsupport/utility_fixture.h"
#include "tools/commands.h"

namespace recman_tools {
namespace {

using test::record;
using test::sequential;
using test::Utility;
using test::write_text;
namespace fs = std::filesystem;

class Copy : public Utility {
 protected:
  void SetUp() override {
    Utility::SetUp();
    ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
    write_text(dir_ / "in.seq", sequential(records_));
    ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  }
  // The records of a file in physical order, as a sequential file.
  std::string saved(const std::string& file) {
    EXPECT_EQ(run({"save", path(file), path("out.seq"), "--physical"}), kExitOk) << err_;
    return testsupport::read_file(dir_ / "out.seq");
  }
};

TEST_F(Copy, InsertsEveryRecordIntoAFileOfAnotherDescription) {
  // Keyed on the name only, with duplicates: the records go in whatever their ids.
  write_text(dir_ / "byname.des",
             "record=14 variable=y key=1 page=512 position=5 length=10 duplicates=y type=zstring");
  ASSERT_EQ(run({"create", path("byname.dat"), path("byname.des")}), kExitOk) << err_;
  ASSERT_EQ(run({"copy", path("msg.dat"), path("byname.dat")}), kExitOk) << err_;
  EXPECT_EQ(out_,
            "4 records copied from " + path("msg.dat") + " into " + path("byname.dat") + "\n");
  EXPECT_EQ(saved("byname.dat"), sequential(records_));
  // A second copy doubles the records: the key takes duplicates.
  ASSERT_EQ(run({"copy", path("msg.dat"), path("byname.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"stat", path("byname.dat")}), kExitOk) << err_;
  EXPECT_NE(out_.find("8 records"), std::string::npos) << out_;
}

TEST_F(Copy, StopsAtTheFirstRefusedRecordAndCopiesNothing) {
  write_text(dir_ / "fixed.des", "record=14 key=1 page=512 position=1 length=4 type=unsigned");
  ASSERT_EQ(run({"create", path("fixed.dat"), path("fixed.des")}), kExitOk) << err_;
  write_text(dir_ / "one.seq", sequential({record(7, "Tom", "")}));
  ASSERT_EQ(run({"clone", path("dup.dat"), path("msg.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"load", path("one.seq"), path("dup.dat")}), kExitOk) << err_;
  struct Case {
    const char* to;
    std::string message;
  } cases[] = {
      // Record 1 (id 300) is 14 + 35 bytes: too long for the fixed 14-byte records.
      {"fixed.dat", path("fixed.dat") + ": record 1 of " + path("msg.dat") +
                        " is 49 bytes long, more than the record length 14; nothing copied\n"},
      // Record 2 (id 7) is there already.
      {"dup.dat", path("dup.dat") + ": Insert: status 5 (duplicate key value) at record 2 of " +
                      path("msg.dat") + "; nothing copied\n"},
      {"msg.dat", path("msg.dat") + " and " + path("msg.dat") + " are the same file\n"},
      {"none.dat", path("none.dat") + ": Open: status 12 (file not found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string before = fs::exists(dir_ / c.to) ? saved(c.to) : "";
    EXPECT_EQ(run({"copy", path("msg.dat"), path(c.to)}), kExitFailed);
    EXPECT_NE(err_.find("recman: " + c.message), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
    if (!before.empty()) {
      EXPECT_EQ(saved(c.to), before);
    }
  }
}

TEST_F(Copy, CheckReportsASoundFileAndADamagedOne) {
  ASSERT_EQ(run({"check", path("msg.dat")}), kExitOk) << err_;
  EXPECT_EQ(out_, path("msg.dat") + ": 4 records, 2 keys, no faults\n");
  EXPECT_EQ(err_, "");

  // Bytes of the file's last page overwritten, as a disk fault would.
  std::string bytes = testsupport::read_file(dir_ / "msg.dat");
  ASSERT_GT(bytes.size(), 2048u);
  for (std::size_t i = bytes.size() - 1000; i < bytes.size() - 10; ++i) bytes[i] = '\x5A';
  write_text(dir_ / "msg.dat", bytes);
  EXPECT_EQ(run({"check", path("msg.dat")}), kExitFailed);
  EXPECT_EQ(out_.rfind(path("msg.dat") + ": ", 0), 0u) << out_;
  EXPECT_NE(out_.find(" faults:\n  SQLite: "), std::string::npos) << out_;
  EXPECT_EQ(err_, "recman: " + path("msg.dat") + ": damaged\n");

  EXPECT_EQ(run({"check", path("in.seq")}), kExitFailed);
  EXPECT_EQ(err_, "recman: " + path("in.seq") + ": Check: status 30 (not a record-manager file)\n");
  EXPECT_EQ(run({"check", path("none.dat")}), kExitFailed);
  EXPECT_NE(err_.find(path("none.dat") + ": Check: status 12 (file not found)"), std::string::npos)
      << err_;
}

}  // namespace
}  // namespace recman_tools

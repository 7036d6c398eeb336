// Which file an Open of FILE.DAT uses: FILE.db (or FILE.DB) of the common layout beside it,
// whatever FILE.DAT is or whether it exists; recman's own file at the name; and each name
// that could mean two files, or a file the host's engine would throw away, refused with its
// status and a line that says why. The .DAT is never written nor its time changed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/classic_samples.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/file_bytes.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

constexpr std::uint16_t kLength = 16;

CommonFile small_file() {
  return common_file_of(kLength, {{{1, 4, 0, kUnsignedBinary}}});
}

// A file of the common layout at path holding one record whose key is tag.
void make_db(const std::string& path, std::uint32_t tag) {
  ASSERT_TRUE(make_common_file(path, small_file()));
  std::string record = le(tag, 4) + std::string(kLength - 4, '\0');
  ASSERT_TRUE(insert_common_record(path, 0, record, {integer_value(tag)}));
}

void make_own(const std::string& path) {
  Engine e;
  ASSERT_EQ(create(e, path, file_spec(kLength, {{{1, 4, 0, kUnsignedBinary}}})), kSuccess);
}

void make_classic(const std::string& path) {
  ASSERT_TRUE(testsupport::write_file(path, testsupport::classic::sample_a()));
}

// Sets a file's modification time (seconds since the epoch).
void set_mtime(const std::string& path, time_t when) {
  struct utimbuf times {
    when, when
  };
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

timespec mtime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

// The key of the first record through an Open of name: which file it found.
std::int16_t first_tag(Engine& e, const std::string& name, std::uint32_t* tag,
                       std::int8_t mode = 0) {
  Block b{e};
  std::int16_t status = b.open(name, mode);
  if (status != kSuccess) return status;
  std::string data;
  status = b.get(kGetFirst, 0, {}, &data, kLength);
  if (status == kSuccess) *tag = static_cast<std::uint8_t>(data[0]);
  b.close();
  return status;
}

TEST(WhichFile, RefusesANameThatCouldMeanTwoFilesOrALostOne) {
  struct Case {
    const char* what;
    std::function<void(ScratchDir&)> make;
    std::int16_t status;
    std::vector<std::string> said;  // in the reason line, with the directory's path before
                                    // each name that ends in .DAT, .db or .DB
  };
  const Case cases[] = {
      {"FILE.db and FILE.DB",
       [](ScratchDir& d) {
         make_db(d.file("GALMSG.db"), 1);
         make_db(d.file("GALMSG.DB"), 2);
       },
       kInvalidFileName,
       {"GALMSG.DB", "GALMSG.db", "both lie beside", "GALMSG.DAT", "letter case"}},
      {"two other letter cases, and a .DAT",
       [](ScratchDir& d) {
         make_classic(d.file("GALMSG.DAT"));
         set_mtime(d.file("GALMSG.DAT"), 1000000000);
         make_db(d.file("galmsg.db"), 1);
         make_db(d.file("GalMsg.Db"), 2);
       },
       kInvalidFileName,
       {"GalMsg.Db", "galmsg.db", "both lie beside"}},
      {"a recman file and a FILE.db beside it",
       [](ScratchDir& d) {
         make_own(d.file("GALMSG.DAT"));
         make_db(d.file("GALMSG.db"), 1);
       },
       kInvalidFileName,
       {"GALMSG.DAT", "is a recman file", "GALMSG.db", "move the other away"}},
      {"a .DAT newer than its .DB",
       [](ScratchDir& d) {
         make_db(d.file("GALMSG.DB"), 1);
         set_mtime(d.file("GALMSG.DB"), 1000000000);
         make_classic(d.file("GALMSG.DAT"));
       },
       kAccessDenied,
       {"GALMSG.DAT", "is newer than", "GALMSG.DB", "make", "again"}},
      {"a .DB of an unknown version",
       [](ScratchDir& d) {
         make_db(d.file("GALMSG.db"), 1);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(d.file("GALMSG.db").c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db, "UPDATE metadata_t SET version = 4", nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       },
       kNotRecordManagerFile,
       {"GALMSG.db", "version 4", "versions 2 and 3"}},
      {"a classic .DAT without a .DB",
       [](ScratchDir& d) { make_classic(d.file("GALMSG.DAT")); },
       kAccessDenied,
       {"GALMSG.DAT", "classic Btrieve", "recman convert"}},
      {"neither", [](ScratchDir&) {}, kFileNotFound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.make(dir);
    Engine e;
    std::uint32_t tag = 0;
    EXPECT_EQ(first_tag(e, dir.file("GALMSG.DAT"), &tag), c.status);
    for (const std::string& words : c.said) {
      const bool name = words.find('.') != std::string::npos;
      EXPECT_NE(e.last_reason().find(name ? dir.file(words) : words), std::string::npos)
          << words << " not in: " << e.last_reason();
    }
    if (c.said.empty()) {
      EXPECT_EQ(e.last_reason(), "");
    }
  }
}

// The file used, in every case where there is one, and the .DAT as it was: not a byte
// written, not its time changed, after writes through the .DB.
TEST(WhichFile, UsesTheDbBesideTheNameAndNeverTouchesTheDat) {
  struct Case {
    const char* what;
    std::function<void(ScratchDir&)> make;
    const char* dat;  // the .DAT, if any
    std::uint32_t tag;
  };
  const Case cases[] = {
      {"no .DAT at all, FILE.db", [](ScratchDir& d) { make_db(d.file("GALMSG.db"), 1); }, nullptr,
       1},
      {"no .DAT at all, FILE.DB", [](ScratchDir& d) { make_db(d.file("GALMSG.DB"), 2); }, nullptr,
       2},
      {"a .DB in another letter case", [](ScratchDir& d) { make_db(d.file("galmsg.db"), 3); },
       nullptr, 3},
      {"a classic .DAT older than its .DB",
       [](ScratchDir& d) {
         make_classic(d.file("GALMSG.DAT"));
         set_mtime(d.file("GALMSG.DAT"), 1000000000);
         make_db(d.file("GALMSG.DB"), 4);
       },
       "GALMSG.DAT", 4},
      {"a .DAT that is no file of any engine",
       [](ScratchDir& d) {
         ASSERT_TRUE(testsupport::write_file(d.file("GALMSG.DAT"), "not a database"));
         set_mtime(d.file("GALMSG.DAT"), 1000000000);
         make_db(d.file("GALMSG.db"), 5);
       },
       "GALMSG.DAT", 5},
      {"a recman file, and another program's SQLite database named like a .DB",
       [](ScratchDir& d) {
         make_own(d.file("GALMSG.DAT"));
         Engine e;
         Block b{e};
         ASSERT_EQ(b.open(d.file("GALMSG.DAT")), kSuccess);
         ASSERT_EQ(b.insert(le(6, 4) + std::string(kLength - 4, '\0')), kSuccess);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(d.file("GALMSG.db").c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(db);
       },
       nullptr, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.make(dir);
    const std::string dat = c.dat ? dir.file(c.dat) : std::string();
    const std::string bytes = c.dat ? testsupport::read_file(dat) : std::string();
    const timespec before = c.dat ? mtime(dat) : timespec{};
    Engine e;
    std::uint32_t tag = 0;
    ASSERT_EQ(first_tag(e, dir.file("GALMSG.DAT"), &tag), kSuccess) << e.last_reason();
    EXPECT_EQ(tag, c.tag);
    // The same through a read-only Open, and a write through the name.
    EXPECT_EQ(first_tag(e, dir.file("GALMSG.DAT"), &tag, kOpenReadOnly), kSuccess);
    Block b{e};
    ASSERT_EQ(b.open(dir.file("GALMSG.DAT")), kSuccess);
    ASSERT_EQ(b.insert(le(77, 4) + std::string(kLength - 4, '\0')), kSuccess);
    ASSERT_EQ(b.close(), kSuccess);
    if (c.dat) {
      EXPECT_EQ(testsupport::read_file(dat), bytes);
      const timespec after = mtime(dat);
      EXPECT_EQ(after.tv_sec, before.tv_sec);
      EXPECT_EQ(after.tv_nsec, before.tv_nsec);
      EXPECT_FALSE(std::filesystem::exists(dat + "-journal"));
    }
  }
}

// FILE.DAT and FILE.db are one file to the engine: opened by either name, they share one
// attachment, so that an exclusive open by one name keeps the other out.
TEST(WhichFile, TheDatAndItsDbAreOneFile) {
  ScratchDir dir;
  make_db(dir.file("GALMSG.db"), 1);
  Engine e;
  Block by_dat{e}, by_db{e};
  ASSERT_EQ(by_dat.open(dir.file("GALMSG.DAT"), kOpenExclusive), kSuccess) << e.last_reason();
  EXPECT_EQ(by_db.open(dir.file("GALMSG.db")), kIncompatibleOpenMode);
  ASSERT_EQ(by_dat.close(), kSuccess);
  ASSERT_EQ(by_db.open(dir.file("GALMSG.db")), kSuccess);
  ASSERT_EQ(by_dat.open(dir.file("GALMSG.DAT")), kSuccess);
  ASSERT_EQ(by_dat.insert(le(9, 4) + std::string(kLength - 4, '\0')), kSuccess);
  std::string data;
  ASSERT_EQ(by_db.get(kGetLast, 0, {}, &data, kLength), kSuccess);
  EXPECT_EQ(data[0], 9);
}

}  // namespace
}  // namespace recman::test

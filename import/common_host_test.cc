// pelrix on a host whose files are in the common SQLite layout (GALMSG.db and the others,
// made with the format document's SQL): the forum found whatever the letter case of the
// To: line, as on a host of recman's own files, though that layout compares the forum key
// as bytes; the messages posted with the key columns the other engine reads; a .DAT
// beside never touched; and a host file that another process holds (for reading, or for
// writing) or keeps in WAL mode stopping the run with nothing lost and nothing doubled.
#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/batch.h"
#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/classic_samples.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"
#include "testsupport/import_run_fixture.h"
#include "testsupport/lock_holder.h"

namespace fs = std::filesystem;

namespace {

using test_host::HostDir;
using test_host::Layout;
using test_host::Record;

std::string mail(const std::string& to, const std::string& from) {
  return "To: {" + to + "}\r\nFrom: " + from + "\r\n\r\nText of " + from + "\r\n";
}

// The destination and sender of each message the runs posted (numbers above 100).
std::vector<std::string> posted(const HostDir& host) {
  std::vector<std::string> out;
  for (const Record& r : host.messages()) {
    if (r.number() > 100)
      out.push_back(std::to_string(r.number()) + " " + r.text(64) + " " + r.text(34));
  }
  return out;
}

std::vector<std::string> inbound_names(const HostDir& host) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host.inbound()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The base holds /GENERAL and /SYSOPS; each To: line gets its fate from the first forum at
// or after it, ignoring case.
TEST(CommonHost, FindsTheForumWhateverTheCaseOfTheToLineAsOnRecmansOwnFiles) {
  struct Mail {
    const char* name;
    const char* to;
    const char* fate;  // posted to a forum, deleted (no forum at or after it), left
  };
  const Mail mails[] = {
      {"A.MSG", "/general", "posted /GENERAL"},
      {"B.MSG", "/Sysops", "posted /SYSOPS"},
      {"C.MSG", "/GENERAL", "posted /GENERAL"},
      {"D.MSG", "/a", "left"},       // before /GENERAL; as bytes, after every forum
      {"E.MSG", "/help", "left"},    // between the two
      {"F.MSG", "/zzz", "deleted"},  // after both
  };
  for (Layout layout : {Layout::own, Layout::common}) {
    SCOPED_TRACE(layout == Layout::own ? "recman's own files" : "the common layout");
    HostDir host(100, 7, layout);
    ASSERT_TRUE(host.ok());
    if (layout == Layout::common) {
      // The first look alone, a Get Greater or Equal on the forum key, passes /GENERAL by.
      recman::Engine e;
      recman::test::Block b{e};
      ASSERT_EQ(b.open((host.path() / "GALMSG.DAT").string()), recman::kSuccess);
      std::string key = std::string("/general") + std::string(26, '\0');
      EXPECT_EQ(b.get(recman::kGetGreaterOrEqual, 2, key), recman::kEndOfFile);
      ASSERT_EQ(b.close(), recman::kSuccess);
    }
    for (const Mail& m : mails) host.add_mail(m.name, mail(m.to, m.name));
    test_run::Result run = test_run::run(host.path());
    ASSERT_EQ(run.exit_code, 0);
    std::vector<std::string> expected_posts;
    std::vector<std::string> expected_left;
    int number = 101;
    for (const Mail& m : mails) {
      const std::string fate = m.fate;
      if (fate.rfind("posted ", 0) == 0)
        expected_posts.push_back(std::to_string(number++) + " " + fate.substr(7) + " " + m.name);
      if (fate == "left") expected_left.push_back(m.name);
    }
    EXPECT_EQ(posted(host), expected_posts);
    EXPECT_EQ(inbound_names(host), expected_left);
    EXPECT_EQ(run.summary(), "Processed 4 Messages, left 2 for the BBS to process...");
  }
}

std::string column_sql(const fs::path& db, const std::string& sql) {
  sqlite3* c = nullptr;
  std::string out;
  sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out += "\n";
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(c);
  return out;
}

// The messages land in GALMSG.db with the key columns that the other engine computes and
// searches by; the classic GALMSG.DAT it was made from stays as it was, to the byte and
// the second; no .DAT of the host's is made.
TEST(CommonHost, PostsIntoTheDbAsTheOtherEngineReadsItAndLeavesTheDatAlone) {
  HostDir host(100, 7, Layout::common);
  ASSERT_TRUE(host.ok());
  const fs::path dat = host.path() / "GALMSG.DAT";
  ASSERT_TRUE(testsupport::write_file(dat, testsupport::classic::sample_a()));
  struct utimbuf old_times {
    1000000000, 1000000000
  };
  ASSERT_EQ(utime(dat.c_str(), &old_times), 0);
  host.add_mail("A.MSG", mail("/general", "JOE"));
  test_run::Result run = test_run::run(host.path());
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.summary(), "Processed 1 Messages, left 0 for the BBS to process...");

  const fs::path db = host.path() / "GALMSG.db";
  const std::string key2 = "/GENERAL" + std::string(22, '\0') + std::string("\x65\0\0\0", 4);
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c,
                               "SELECT typeof(key_0), key_0, typeof(key_1), key_1, key_2 = ?, "
                               "length(data) FROM data_t WHERE id = 3",
                               -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(st, 1, key2.data(), static_cast<int>(key2.size()), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "integer");
  EXPECT_EQ(sqlite3_column_int(st, 1), 101);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "text");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), "** ALL **");
  EXPECT_EQ(sqlite3_column_int(st, 4), 1) << "key_2 is not the destination and number as bytes";
  // The message as inserted: the fixed part, the text area read, the text "Text of JOE \r".
  EXPECT_EQ(sqlite3_column_int(st, 5), host::kMessageFixedLength + host::kMsgTextLimit + 13);
  sqlite3_finalize(st);
  sqlite3_close(c);
  EXPECT_EQ(column_sql(host.path() / "GALMHS.db", "SELECT id, key_0 FROM data_t"), "1|101\n");
  Record v = host.variables();
  EXPECT_EQ(host::get_le32(v.bytes.data(), host::kVblLastMessage), 101u);

  EXPECT_EQ(testsupport::read_file(dat), testsupport::classic::sample_a());
  struct stat st_dat {};
  ASSERT_EQ(::stat(dat.c_str(), &st_dat), 0);
  EXPECT_EQ(st_dat.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st_dat.st_mtim.tv_nsec, 0);
  for (const char* name : {"BBSVBL.DAT", "GALMHS.DAT", "GALMSG.DAT-journal"})
    EXPECT_FALSE(fs::exists(host.path() / name)) << name;
}

// Another process holds a host file, as the host's engine does while it sits idle after a
// read, or while it writes: the run stops through the fatal path, every mail file of the
// batch back under its name, nothing posted; the next run, once the file is free, posts
// each of them once.
TEST(CommonHost, AHostFileHeldByAnotherProcessStopsTheRunWithNothingLost) {
  struct Case {
    const char* what;
    const char* file;
    const char* take;
    const char* said;  // in the run log's line
  };
  const Case cases[] = {
      {"GALMSG.db held for reading", "GALMSG.db", testsupport::kHoldForReading,
       "GALMSG.db is being read by another program"},
      {"GALMSG.db held for writing", "GALMSG.db", testsupport::kHoldForWriting,
       "GALMSG.db is being written by another program"},
      {"BBSVBL.db held for writing", "BBSVBL.db", testsupport::kHoldForWriting,
       "BBSVBL.db is being written by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host(100, 7, Layout::common);
    ASSERT_TRUE(host.ok());
    for (const char* name : {"A.MSG", "B.MSG", "C.MSG"})
      host.add_mail(name, mail("/GENERAL", name));
    const std::string messages_before =
        column_sql(host.path() / "GALMSG.db", "SELECT * FROM data_t");
    {
      testsupport::Holder holder((host.path() / c.file).string(), c.take);
      test_run::Result run = test_run::run(host.path());
      EXPECT_EQ(run.exit_code, 90);
      EXPECT_TRUE(holder.reads());  // nothing of the run keeps the other engine's readers out
    }
    EXPECT_NE(testsupport::read_file(host.path() / "CATASTRO.TXT")
                  .find("The host files are in use by another program: the last 3 mail files "
                        "are not posted and wait for the next run. Run PELRIX again later."),
              std::string::npos);
    const std::string log = testsupport::read_file(host.path() / "PELRIX.LOG");
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    EXPECT_NE(log.find("3 are back under their names"), std::string::npos) << log;
    EXPECT_EQ(inbound_names(host), (std::vector<std::string>{"A.MSG", "B.MSG", "C.MSG"}));
    EXPECT_EQ(column_sql(host.path() / "GALMSG.db", "SELECT * FROM data_t"), messages_before);

    test_run::Result again = test_run::run(host.path());
    EXPECT_EQ(again.summary(), "Processed 3 Messages, left 0 for the BBS to process...");
    EXPECT_EQ(posted(host), (std::vector<std::string>{"101 /GENERAL A.MSG", "102 /GENERAL B.MSG",
                                                      "103 /GENERAL C.MSG"}));
    EXPECT_TRUE(inbound_names(host).empty());
    EXPECT_TRUE(host.records("PELCLAIM.DAT").empty());
  }
}

// GALMSG.db in WAL mode, where one transaction over it and the claims file would not be
// atomic: the run stops with a line that says so before anything is posted; once the
// file is back in the rollback journal, the next run posts each mail file once.
TEST(CommonHost, AHostFileInWalModeIsRefusedAndNothingIsLost) {
  HostDir host(100, 7, Layout::common);
  ASSERT_TRUE(host.ok());
  const fs::path db = host.path() / "GALMSG.db";
  auto journal_mode = [&](const char* mode) {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(c, (std::string("PRAGMA journal_mode = ") + mode).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(c);
  };
  journal_mode("WAL");
  host.add_mail("A.MSG", mail("/GENERAL", "A"));
  host.add_mail("B.MSG", mail("/SYSOPS", "B"));
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.exit_code, 90);
  EXPECT_NE(testsupport::read_file(host.path() / "CATASTRO.TXT")
                .find("BTRIEVE INSERT ERROR 46 ON FILE \"GALMSG.DAT\""),
            std::string::npos);
  EXPECT_TRUE(posted(host).empty());
  journal_mode("DELETE");
  test_run::Result again = test_run::run(host.path());
  EXPECT_NE(again.row_with("Interrupted run: 0 claimed mail files finished, 2 given back."), "");
  EXPECT_EQ(again.summary(), "Processed 2 Messages, left 0 for the BBS to process...");
  EXPECT_EQ(posted(host), (std::vector<std::string>{"101 /GENERAL A", "102 /SYSOPS B"}));
}

}  // namespace

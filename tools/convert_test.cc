// recman convert between recman's layout and the common SQLite layout, both ways, and from
// a classic file into the common layout: every record at its position, the source left
// as it was (bytes and modification time), a line for each key whose order the new layout
// changes, nothing left beside the file; and each refusal with its line, nothing made.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/classic_samples.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/file_bytes.h"
#include "testsupport/utility_fixture.h"
#include "tools/commands.h"
#include "tools/engine_file.h"

namespace recman_tools {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
namespace tc = testsupport::classic;
using test::sequential;
using test::Utility;
using test::write_text;

// What a source file must keep through a convert. Comparing the time as well as the bytes catches
// a rewrite that puts the same bytes back.
struct Snapshot {
  std::string bytes;
  struct timespec modified {};
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

class Convert : public Utility {
 protected:
  // A file at name with an old modification time, so that a write within the same clock
  // tick would show.
  void age(const std::string& name) {
    // utimensat takes the access time first and the modification time second. Both are set to a
    // fixed moment in 2001, far from the time of any write made while the test runs.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
  Snapshot snapshot(const std::string& name) {
    Snapshot s;
    s.bytes = testsupport::read_file(dir_ / name);
    struct stat st;
    // If stat fails, modified stays zero. Reading the bytes beforehand does not matter, since a
    // read leaves the modification time as it is.
    if (::stat(path(name).c_str(), &st) == 0) s.modified = st.st_mtim;
    return s;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted to compare with
    // a literal list. The order is by byte: capitals come before small letters, and "msg.des"
    // stands after "NEW.db".
    std::sort(out.begin(), out.end());
    return out;
  }
  // MSG.DAT in recman's layout with the fixture's records at positions 1, 3 and 4: the
  // record at 2 deleted.
  void make_own_file() {
    ASSERT_EQ(run({"create", path("MSG.DAT"), path("msg.des")}), kExitOk) << err_;
    write_text(dir_ / "in.seq", sequential(records_));
    ASSERT_EQ(run({"load", path("in.seq"), path("MSG.DAT")}), kExitOk) << err_;
    recman::Engine e;
    EngineFile f;
    std::string error;
    ASSERT_TRUE(open_file(f, e, path("MSG.DAT"), recman::kOpenNormal, error)) << error;
    std::string data(kMaxRecord, '\0');
    std::uint16_t length = kMaxRecord;
    std::uint8_t key[kKeyArea] = {};
    // Steps go in physical order, so StepFirst reads the record at position 1 and StepNext the one
    // at 2, which becomes the current record that Delete removes. No key order is involved. The
    // length goes in as the size of the buffer and is set again before the second step, because a
    // call may leave the record's own length in it.
    ASSERT_EQ(e.call(recman::kStepFirst, f.position, data.data(), &length, key, 0), 0);
    length = kMaxRecord;
    ASSERT_EQ(e.call(recman::kStepNext, f.position, data.data(), &length, key, 0), 0);
    ASSERT_EQ(e.call(recman::kDelete, f.position, nullptr, &length, key, 0), 0);
    ASSERT_TRUE(close_file(f, error));
    // The input file goes so that names() lists only what a convert leaves. Ageing comes last,
    // after the engine has closed the file, since a later write would set the time anew.
    fs::remove(dir_ / "in.seq");
    age("MSG.DAT");
  }
  // The positions of a file's records in physical order, as dump shows them.
  std::vector<std::string> positions(const std::string& name) {
    EXPECT_EQ(run({"dump", path(name), "--physical"}), kExitOk) << err_;
    std::vector<std::string> out;
    // The marker ", position " is 11 characters long, so at moves to the first digit, and the text
    // up to the next comma is the number. The search then goes on from there, and npos ends the
    // loop.
    for (std::size_t at = 0; (at = out_.find(", position ", at)) != std::string::npos;) {
      at += 11;
      out.push_back(out_.substr(at, out_.find(',', at) - at));
    }
    return out;
  }
  // Returns the records in physical order as a sequential file, and removes that file so that a
  // later names() does not see it. Like positions, it calls run, which replaces out_ and err_, so
  // a test must check a convert's messages before it calls either helper.
  std::string saved(const std::string& name) {
    EXPECT_EQ(run({"save", path(name), path("out.seq"), "--physical"}), kExitOk) << err_;
    std::string bytes = testsupport::read_file(dir_ / "out.seq");
    fs::remove(dir_ / "out.seq");
    return bytes;
  }
};

TEST_F(Convert, BetweenTheLayoutsEveryRecordKeepsItsPositionAndTheSourceStaysAsItWas) {
  make_own_file();
  // The record at index 1 is the one make_own_file deleted, so the other three are what each
  // convert must carry over.
  const std::vector<std::string> kept = {records_[0], records_[2], records_[3]};
  const Snapshot own = snapshot("MSG.DAT");
  ASSERT_EQ(run({"convert", path("MSG.DAT"), path("NEW.DAT"), "--layout", "common"}), kExitOk)
      << err_;
  EXPECT_EQ(out_, "3 records converted from " + path("MSG.DAT") + " (recman's layout) into " +
                      path("NEW.db") + " (the common SQLite layout)\n");
  EXPECT_EQ(err_, "recman: note: " + path("MSG.DAT") +
                      ": key 1: case-insensitive, but the common layout compares it with case\n"
                      "recman: note: " +
                      path("MSG.DAT") +
                      ": key 1: its duplicates come in the order of their positions in the "
                      "common layout, and an updated one keeps its place among them\n");
  // The gap at 2 stays. A convert that merely inserted the records one after another would number
  // them 1, 2, 3.
  EXPECT_EQ(positions("NEW.db"), (std::vector<std::string>{"1", "3", "4"}));
  // There is no NEW.DAT in the directory: the name given to the convert leads to the NEW.db beside
  // it.
  EXPECT_EQ(saved("NEW.DAT"), sequential(kept));
  ASSERT_EQ(run({"check", path("NEW.db")}), kExitOk) << out_;
  EXPECT_TRUE(snapshot("MSG.DAT") == own) << "the source changed";

  // The file just made is the source of the way back, so it gets an old time before its snapshot,
  // as MSG.DAT did.
  age("NEW.db");
  const Snapshot common = snapshot("NEW.db");
  ASSERT_EQ(run({"convert", path("NEW.db"), path("BACK.DAT")}), kExitOk) << err_;
  EXPECT_EQ(out_, "3 records converted from " + path("NEW.db") +
                      " (the common SQLite layout) into " + path("BACK.DAT") + "\n");
  EXPECT_EQ(err_, "recman: note: " + path("NEW.db") +
                      ": key 1: compared with case in the common layout, without case in "
                      "recman's layout\n");
  EXPECT_EQ(positions("BACK.DAT"), (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_EQ(saved("BACK.DAT"), sequential(kept));
  // The s suffix keeps the zero byte at the end, which makes the literal 16 bytes, the whole magic
  // string of an SQLite file. recman's own layout is thus an SQLite database too.
  EXPECT_EQ(testsupport::read_file(dir_ / "BACK.DAT").substr(0, 16), "SQLite format 3\0"s);
  ASSERT_EQ(run({"check", path("BACK.DAT")}), kExitOk) << out_;
  EXPECT_TRUE(snapshot("NEW.db") == common) << "the source changed";
  // The complete list also shows that no journal and no temporary ".new-" file is left behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"BACK.DAT", "MSG.DAT", "NEW.db", "msg.des"}));
}

TEST_F(Convert, AClassicFileGoesIntoTheCommonLayoutBesideItInPhysicalOrder) {
  ASSERT_TRUE(testsupport::write_file(dir_ / "A.DAT", tc::sample_a()));
  age("A.DAT");
  const Snapshot classic = snapshot("A.DAT");
  // Source and target have the same name here, yet it is no refusal: in the common layout the
  // target is A.db, which is another file than A.DAT. A.DAT has the same stem but is a classic
  // file, not a recman file, so it may stay beside A.db.
  ASSERT_EQ(run({"convert", path("A.DAT"), path("A.DAT"), "--layout", "common"}), kExitOk) << err_;
  EXPECT_EQ(out_, "4 records converted from " + path("A.DAT") +
                      " (classic Btrieve 5.x file) into " + path("A.db") +
                      " (the common SQLite layout)\n");
  // The name now means the file beside it, as the host's engine finds it.
  EXPECT_EQ(saved("A.DAT"), sequential(tc::sample_a_records()));
  EXPECT_EQ(positions("A.db"), (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_EQ(run({"check", path("A.DAT")}), kExitOk) << out_;
  EXPECT_TRUE(snapshot("A.DAT") == classic) << "the classic file changed";
}

TEST_F(Convert, ReplaceMakesTheFileAnewAndWithoutItAFileThereIsKept) {
  make_own_file();
  ASSERT_EQ(run({"create", path("NEW.DAT"), path("msg.des"), "--layout", "common"}), kExitOk);
  // One record that MSG.DAT does not have, so the contents tell whether the old file was kept or
  // made anew.
  write_text(dir_ / "one.seq", sequential({test::record(99, "other", "")}));
  ASSERT_EQ(run({"load", path("one.seq"), path("NEW.db")}), kExitOk) << err_;
  const Snapshot before = snapshot("NEW.db");
  // NEW.DAT itself does not exist; the refusal is for NEW.db, the path the common layout makes of
  // it.
  EXPECT_EQ(run({"convert", path("MSG.DAT"), path("NEW.DAT"), "--layout", "common"}), kExitFailed);
  EXPECT_EQ(err_, "recman: " + path("NEW.db") +
                      ": Create: status 59 (file already exists): --replace replaces it\n");
  EXPECT_TRUE(snapshot("NEW.db") == before);
  ASSERT_EQ(run({"convert", path("MSG.DAT"), path("NEW.DAT"), "--layout", "common", "--replace"}),
            kExitOk)
      << err_;
  // The record 99 is gone: --replace puts a new file in place and does not add to the old one.
  EXPECT_EQ(saved("NEW.db"), sequential({records_[0], records_[2], records_[3]}));
}

struct Refusal {
  const char* what;
  std::vector<std::string> args;   // names in the directory; "--" options as they are
  std::vector<std::string> parts;  // parts of the message, the names in the directory
};

TEST_F(Convert, ATargetThatWouldStandBesideAnotherFileOfItsNameIsRefusedWithWhatToMove) {
  make_own_file();
  ASSERT_TRUE(recman::test::make_common_file(
      path("GALMSG.db"), recman::test::common_file_of(14, {{{1, 4, 0, 14}}}, 1)));
  ASSERT_TRUE(recman::test::make_common_file(
      path("X.DB"), recman::test::common_file_of(14, {{{1, 4, 0, 14}}}, 1)));
  age("GALMSG.db");
  // In order, the cases reach the search for a recman file of the stem, the two messages for a
  // candidate beside the target (recman's layout, then the common one), and the test for the
  // source itself. The last passes --replace to show that the option does not lift that refusal.
  const std::vector<Refusal> refusals = {
      {"a recman file of the name beside the new FILE.db",
       {"MSG.DAT", "MSG.DAT", "--layout", "common"},
       {"MSG.DAT", " is a recman file, and ", "MSG.db", " beside it", "Move ", "MSG.DAT",
        " away first"}},
      {"the FILE.db beside a new recman file",
       {"GALMSG.db", "GALMSG.DAT"},
       {"GALMSG.db", " lies beside ", "GALMSG.DAT", ": ", "Move ", "GALMSG.db", " away first"}},
      {"a FILE.DB of another letter case",
       {"MSG.DAT", "X.DAT", "--layout", "common"},
       {"X.DB", " lies beside ", "X.db", ": ", "Move ", "X.DB", " away first"}},
      {"the source itself",
       {"GALMSG.db", "GALMSG.DAT", "--layout", "common", "--replace"},
       {"GALMSG.db", " is the file converted"}},
  };
  const std::vector<std::string> before = names();
  const Snapshot own = snapshot("MSG.DAT"), common = snapshot("GALMSG.db");
  // A file's name (it has a dot and no blank) stands for its path in the directory.
  auto named = [&](const std::string& a) {
    // Options and pieces of message text pass unchanged: "--layout" has no dot, and " away first"
    // has blanks.
    return a.find('.') != std::string::npos && a.find(' ') == std::string::npos ? path(a) : a;
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> args = {"convert"};
    for (const std::string& a : r.args) args.push_back(named(a));
    EXPECT_EQ(run(args), kExitFailed);
    // The parts in their order.
    std::size_t at = err_.find("recman: ");
    for (const std::string& part : r.parts) {
      // Each search starts where the part before it was found, so a name listed twice, such as
      // MSG.DAT, must turn up again after "Move ". Once a part is missing, at stays npos and the
      // parts after it fail as well.
      if (at != std::string::npos) at = err_.find(named(part), at);
      EXPECT_NE(at, std::string::npos) << "wanted: " << named(part) << "\n" << err_;
    }
    // Compared after each case, so that a file left by one refusal is reported under the case that
    // made it.
    EXPECT_EQ(names(), before);
  }
  EXPECT_TRUE(snapshot("MSG.DAT") == own);
  EXPECT_TRUE(snapshot("GALMSG.db") == common);
}

TEST_F(Convert, ARecordThatTheNewLayoutCannotHoldIsRefusedWithItsNumberAndNothingIsMade) {
  // Key 0 is unique and case-insensitive: the common layout compares it with case and
  // holds "Sysop" and "sysop"; recman's layout takes them for one value.
  recman::test::CommonFile f;
  f.record_length = 8;
  f.segments = {{0, 0, 0x0400, 32, 0, 8, 0, "", ""}};
  ASSERT_TRUE(recman::test::make_common_file(path("USERS.db"), f));
  for (const char* name : {"Tom", "Sysop", "sysop"}) {
    std::string r(name);
    // Padded with blanks to the record length of 8, which the key covers whole.
    r.resize(8, ' ');
    ASSERT_TRUE(
        recman::test::insert_common_record(path("USERS.db"), 0, r, {recman::test::text_value(r)}));
  }
  // The target is not called USERS.DAT, because USERS.db beside it would then be refused for its
  // name, as GALMSG.db is above, and no record would be tried. The third record, "sysop", repeats
  // "Sysop", the second, once case no longer counts.
  EXPECT_EQ(run({"convert", path("USERS.db"), path("USERS.DAT.own")}), kExitFailed);
  EXPECT_NE(err_.find(path("USERS.DAT.own") +
                      ": Insert: status 5 (duplicate key value) at record "
                      "3 of " +
                      path("USERS.db") +
                      " (position 3): it repeats the value of key "
                      "0 of an earlier record; nothing converted"),
            std::string::npos)
      << err_;
  // The first two records had no conflict, yet neither the target nor a temporary file remains.
  EXPECT_EQ(names(), (std::vector<std::string>{"USERS.db", "msg.des"}));

  // A position the common layout's ids cannot take.
  ASSERT_EQ(run({"create", path("BIG.DAT"), path("msg.des")}), kExitOk);
  recman::Engine e;
  EngineFile big;
  std::string error;
  ASSERT_TRUE(open_file(big, e, path("BIG.DAT"), recman::kOpenNormal, error)) << error;
  std::string r = test::record(1, "far", "");
  // 0x80000000 is 2147483648, or 2^31, the first position beyond the ids of the common layout.
  // insert_at chooses the position directly, so one record is enough to reach it, and the message
  // calls it record 1.
  ASSERT_EQ(e.insert_at(big.position, r.data(), static_cast<std::uint16_t>(r.size()), 0x80000000u),
            0);
  ASSERT_TRUE(close_file(big, error));
  EXPECT_EQ(run({"convert", path("BIG.DAT"), path("FAR.DAT"), "--layout", "common"}), kExitFailed);
  EXPECT_NE(err_.find(path("FAR.db") +
                      ": Insert: status 43 (invalid record address) at record 1 "
                      "of " +
                      path("BIG.DAT") + " (position 2147483648): " + path("FAR.db") +
                      ": position 2147483648 lies beyond the common layout's ids, which stay "
                      "below 2^31"),
            std::string::npos)
      << err_;
  EXPECT_EQ(names(), (std::vector<std::string>{"BIG.DAT", "USERS.db", "msg.des"}));
}

// A key whose segments collate by two ACS keeps both in the common layout, one per
// segment row of keys_t, so its order is the same there: no note.
TEST_F(Convert, AKeyOfTwoAcsKeepsBothAndItsOrder) {
  std::string upper =
                  "\xAC"
                  "UPPER   " +
                  recman::test::upper_case_table(),
              reverse =
                  "\xAC"
                  "REVERSE ";
  // Weights run backwards: 'z' (122) gets 133, 'm' (109) gets 146 and 'a' (97) gets 158, so in the
  // second segment z sorts before m and m before a.
  for (int i = 0; i < 256; ++i) reverse += static_cast<char>(255 - i);
  write_text(dir_ / "upper.acs", upper);
  write_text(dir_ / "reverse.acs", reverse);
  write_text(dir_ / "two.des",
             "record=8 variable=n key=1 page=1024\n"
             "position=1 length=4 duplicates=y type=string alternate=y name=" +
                 path("upper.acs") +
                 " segment=y\n"
                 "position=5 length=4 duplicates=y type=string alternate=y name=" +
                 path("reverse.acs") + " segment=n\n");
  ASSERT_EQ(run({"create", path("TWO.DAT"), path("two.des")}), kExitOk) << err_;
  // Three of the four records start with "abcd" in some mix of case. They are equal in the first
  // segment under UPPER, so only the second segment orders them.
  write_text(dir_ / "in.seq", sequential({"abcdzzzz", "ABCDaaaa", "abceaaaa", "Abcdmmmm"}));
  ASSERT_EQ(run({"load", path("in.seq"), path("TWO.DAT")}), kExitOk) << err_;
  ASSERT_EQ(run({"convert", path("TWO.DAT"), path("T2.DAT"), "--layout", "common"}), kExitOk)
      << err_;
  // Only notes about an ACS are ruled out; the convert may still print others.
  EXPECT_EQ(err_.find("ACS"), std::string::npos) << err_;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path("T2.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Read with SQLite itself, not through the engine, to see what is stored: one row for each
  // segment, in the order of the segments.
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT acs_name FROM keys_t ORDER BY segment", -1, &st, nullptr),
      SQLITE_OK);
  std::vector<std::string> names;
  while (sqlite3_step(st) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(names, (std::vector<std::string>{"UPPER", "REVERSE"}));
  // Without --physical the records come in key order, which is what the two layouts must agree on.
  ASSERT_EQ(run({"save", path("TWO.DAT"), path("own.seq")}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("T2.db"), path("common.seq")}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "common.seq"), testsupport::read_file(dir_ / "own.seq"));
  // Equal files alone could both be wrong, so the order is spelled out. The three "abcd" records
  // come first, by their second half z, m, a under REVERSE, and "abce" follows although its second
  // half is "aaaa".
  EXPECT_EQ(testsupport::read_file(dir_ / "own.seq"),
            sequential({"abcdzzzz", "Abcdmmmm", "ABCDaaaa", "abceaaaa"}));
}

}  // namespace
}  // namespace recman_tools

// The utility on classic files: what stat, check, describe, dump and save show of the
// document's samples, the description that makes the converted file, convert all or
// nothing, and the classic file left as it was (bytes and modification time).
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/classic_samples.h"
#include "testsupport/classic_writer.h"
#include "testsupport/file_bytes.h"
#include "testsupport/utility_fixture.h"
#include "tools/commands.h"

namespace recman_tools {
namespace {

namespace fs = std::filesystem;
namespace tc = testsupport::classic;
using test::Utility;
using test::write_text;

// Evidence that a file was left alone. A rewrite with identical content shows only in the time,
// and a change that restores the time shows only in the bytes, so both are kept.
struct Snapshot {
  std::string bytes;
  struct timespec modified {};
};

Snapshot snapshot(const fs::path& p) {
  Snapshot s;
  s.bytes = testsupport::read_file(p);
  // When stat fails the time stays zero, which differs from the 1000000000 seconds that write()
  // sets, so a file that has vanished cannot compare equal to its earlier snapshot.
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) s.modified = st.st_mtim;
  return s;
}

// The seconds and nanoseconds are compared one by one because timespec has no equality operator.
// The access time is left out, since reading a file may change it.
bool same(const Snapshot& a, const Snapshot& b) {
  return a.bytes == b.bytes && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

class ClassicUtility : public Utility {
 protected:
  // The time is set after the bytes, because writing them would move it; take a snapshot only
  // after this call. A failed ASSERT leaves just this helper, not the test that called it.
  void write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testsupport::write_file(dir_ / name, bytes));
    // An old modification time, so that a write within the same clock tick would show.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
  // Every line of the command's output that begins with prefix.
  std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      // On a last line without a newline, end is npos and the count passed to substr is huge;
      // substr cuts it to what remains. The break below is then needed, as npos + 1 wraps to 0 and
      // the loop would start over.
      std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }
};

TEST_F(ClassicUtility, StatAndCheckShowTheSamplesAsTheDocumentDescribesThem) {
  write("A.DAT", tc::sample_a());
  write("C.DAT", tc::sample_c());
  ASSERT_EQ(run({"stat", path("A.DAT")}), kExitOk) << err_;
  EXPECT_NE(out_.find("classic Btrieve 5.x file"), std::string::npos);
  EXPECT_NE(out_.find("page size 512, 6 pages, version code 4"), std::string::npos);
  EXPECT_NE(out_.find("record length 74, slot length 90, 4 keys, 4 records"), std::string::npos);
  // This row is key 2, segment 1. Attributes 0x0103 are the extended-type bit 0x0100, which
  // attribute_words has no word for, plus 0x0001 and 0x0002, hence just two words. The spacing
  // follows the column widths in classic_stat, so a change of width there breaks this text.
  EXPECT_NE(out_.find("  2       1       39     32 zstring         -    -                        "
                      "4 0x0103 duplicates,modifiable"),
            std::string::npos)
      << out_;
  ASSERT_EQ(run({"stat", path("C.DAT")}), kExitOk) << err_;
  // The 6.x branch of classic_stat prints the physical page count beside the logical one; the two
  // differ here, 10 against 7, so mixing them up would show.
  EXPECT_NE(out_.find("10 pages (7 logical pages in use), control record on page 0 (usage count "
                      "1), page table on page 2"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("  1       2       25      6 string          -    UPPER               "),
            std::string::npos)
      << out_;
  ASSERT_EQ(run({"check", path("C.DAT")}), kExitOk) << err_;
  EXPECT_EQ(out_, path("C.DAT") + ": classic Btrieve 6.x file, 0 records, 3 keys, no faults\n");
}

// The description of a classic file makes, with recman create, the file that convert
// makes: the same Stat data, ACS and all.
TEST_F(ClassicUtility, DescribeGivesTheDescriptionOfTheConvertedFile) {
  write("C.DAT", tc::sample_c());
  fs::create_directory(dir_ / "acs");
  ASSERT_EQ(run({"describe", path("C.DAT"), "--acs", path("acs")}), kExitOk) << err_;
  // The description must be stored before the next run, which replaces out_. create reads it back
  // from this file below.
  write_text(dir_ / "c.des", out_);
  EXPECT_NE(out_.find("position=25 length=6 duplicates=n modifiable=n type=string"),
            std::string::npos);
  ASSERT_EQ(run({"convert", path("C.DAT"), path("converted.rcm")}), kExitOk) << err_;
  EXPECT_EQ(out_, "0 records converted from " + path("C.DAT") +
                      " (classic Btrieve 6.x file) into " + path("converted.rcm") + "\n");
  ASSERT_EQ(run({"create", path("created.rcm"), path("c.des")}), kExitOk) << err_;
  ASSERT_EQ(run({"stat", path("converted.rcm")}), kExitOk) << err_;
  // Copied now because the next run overwrites out_. Starting at the first newline leaves out the
  // opening line, so only the lines after it have to agree between the two files.
  std::string converted = out_.substr(out_.find('\n'));
  ASSERT_EQ(run({"stat", path("created.rcm")}), kExitOk) << err_;
  EXPECT_EQ(out_.substr(out_.find('\n')), converted);
  // Equality alone would also hold if both files had lost their ACS, so the name is looked for in
  // one of them.
  EXPECT_NE(converted.find("1 REVERSE"), std::string::npos) << converted;
}

// Both files are saved in the same order and the results compared byte for byte, which tests the
// converted content and the key orders together. Only afterwards is the physical order held
// against the records that the sample was built from.
TEST_F(ClassicUtility, ConvertKeepsEveryRecordInPhysicalOrderAndNeverTouchesTheClassicFile) {
  write("B.DAT", tc::sample_b());
  write("A.DAT", tc::sample_a());
  const Snapshot before = snapshot(dir_ / "B.DAT");
  ASSERT_EQ(run({"convert", path("B.DAT"), path("B.rcm")}), kExitOk) << err_;
  EXPECT_NE(out_.find("1024 records converted"), std::string::npos);
  ASSERT_EQ(run({"check", path("B.rcm")}), kExitOk) << out_;
  // For a key, the classic side is put in order by read_in_order, so the two --key passes also
  // check that this order agrees with the one saved from the converted file.
  for (const char* order : {"--physical", "--key=0", "--key=1"}) {
    SCOPED_TRACE(order);
    ASSERT_EQ(run({"save", path("B.DAT"), path("classic.seq"), order}), kExitOk) << err_;
    ASSERT_EQ(run({"save", path("B.rcm"), path("converted.seq"), order}), kExitOk) << err_;
    EXPECT_EQ(testsupport::read_file(dir_ / "classic.seq"),
              testsupport::read_file(dir_ / "converted.seq"));
  }
  // The last pass of the loop left classic.seq in the order of key 1, so it is saved again in
  // physical order before it is compared with the sample's own record list.
  ASSERT_EQ(run({"save", path("B.DAT"), path("classic.seq"), "--physical"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "classic.seq"),
            test::sequential(tc::sample_b_spec().records));
  ASSERT_EQ(run({"dump", path("A.DAT"), "--key", "2"}), kExitOk) << err_;
  // The first number is the rank in the order of key 2, the second the record's place in the file.
  // They happen to agree for this record.
  EXPECT_EQ(lines(out_, "Record 3,").front(),
            "Record 3, physical record 3 (page 5 slot 2), length 74");
  EXPECT_EQ(lines(out_, "  key 2:").front(), "  key 2: \"name 0\"");
  ASSERT_EQ(run({"check", path("B.DAT")}), kExitOk) << out_;
  ASSERT_EQ(run({"describe", path("B.DAT")}), kExitOk) << err_;
  // By now convert, save, check and describe have all read B.DAT, so one comparison covers the
  // four commands.
  EXPECT_TRUE(same(snapshot(dir_ / "B.DAT"), before));
  // Every other way into the file refuses it, and says how to convert it.
  write_text(dir_ / "in.seq", test::sequential({std::string(8, 'x')}));
  // The refusal has to come with advice that works: the classic file is moved to another name
  // first, and the converted file then takes the old name, B.DAT.
  EXPECT_EQ(run({"load", path("in.seq"), path("B.DAT")}), kExitFailed);
  EXPECT_EQ(err_, "recman: " + path("B.DAT") +
                      ": Open: status 46 (access to file denied): a classic Btrieve 5.x file, "
                      "which the record manager does not open (only the recman utility reads "
                      "it); convert it, keeping the classic file: mv " +
                      path("B.DAT") + " " + path("B.BTR") + " && recman convert " + path("B.BTR") +
                      " " + path("B.DAT") + "\n");
  // Compared once more because load is the one command here that was asked to write to the classic
  // file.
  EXPECT_TRUE(same(snapshot(dir_ / "B.DAT"), before));
}

// A record that repeats the value of a unique key stops the conversion: nothing is made.
TEST_F(ClassicUtility, ConvertRefusesARecordThatBreaksAUniqueKeyAndMakesNothing) {
  tc::FileSpec s;
  s.record_length = 8;
  // A segment of 4 bytes at offset 0 with extended type 14, unsigned binary. Attributes 0x0100
  // lack the duplicates bit 0x0001, which makes the key unique.
  s.keys.push_back({{{0, 4, 0x0100, 14, 0, -1}}});
  s.records = {"\x01\0\0\0aaaa", "\x02\0\0\0bbbb", "\x01\0\0\0cccc"};
  // A string made from a literal ends at its first zero byte, so resize fills each record with
  // zeros up to the record_length of 8. The key values are then 1, 2 and 1, and the third record
  // repeats the first.
  for (std::string& r : s.records) r.resize(8);
  std::string file = tc::write_classic(s);
  write("U.DAT", file);
  ASSERT_EQ(run({"convert", path("U.DAT"), path("U.rcm")}), kExitFailed);
  // Slots count from 0, so record 3 is in slot 2. The ending "nothing converted" is added by
  // convert_command only once it has begun to make the new file.
  EXPECT_EQ(err_, "recman: " + path("U.rcm") +
                      ": Insert: status 5 (duplicate key value) at record 3 of " + path("U.DAT") +
                      " (page 2 slot 2): it repeats the value of key 0 of an earlier record; "
                      "nothing converted\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted; capitals come first in byte
  // order. The whole list is compared so that a leftover temporary file would fail the test too.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"U.DAT", "msg.des"}));
}

// One way for a key to be refused: name labels the trace, attributes and type go into the key's
// only segment, and says is a part of the message that both commands must give.
struct Refusal {
  const char* name;
  std::uint16_t attributes;
  std::uint8_t type;
  const char* says;
};

// What recman's layout does not take, or what is not known of a classic file, is named;
// neither describe nor convert maps it to something else.
TEST_F(ClassicUtility, DescribeAndConvertNameWhatRecmansLayoutDoesNotTake) {
  // The attributes combine the extended-type bit 0x0100 with the bit under test: 0x0180 adds
  // 0x0080, 0x0500 adds 0x0400 without the 0x0020 that marks an ACS, and 0x0300 adds 0x0200.
  const Refusal kRefusals[] = {
      {"decimal", 0x0100, 5, "key 0 has the key type decimal, which recman's layout does not have"},
      {"bfloat", 0x0100, 9, "key 0 has the key type old-style float (bfloat)"},
      {"0x0080", 0x0180, 14, "key 0 has attribute 0x0080, whose meaning is not known"},
      {"0x0400 alone", 0x0500, 0,
       "attribute 0x0400 without an ACS, whose meaning in a classic file "
       "is not known"},
      {"null any", 0x0300, 0, "null when any of its segments is (0x0200)"},
      {"an integer of 3 bytes", 0x0100, 1,
       "key 0 is refused by recman's layout: status 29 (invalid key length)"},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    tc::FileSpec s;
    s.record_length = 8;
    // The length of 3 is what the last case is about. The other cases are refused for their type
    // or attributes, and the text looked for tells the reasons apart.
    s.keys.push_back({{{0, 3, r.attributes, r.type, 0, -1}}});
    s.records = {"12345678"};
    write("R.DAT", tc::write_classic(s));
    EXPECT_EQ(run({"describe", path("R.DAT")}), kExitFailed);
    // classic_describe returns on a refusal before it prints, so no partial description can end up
    // as input to create.
    EXPECT_EQ(out_, "");
    EXPECT_NE(err_.find(r.says), std::string::npos) << err_;
    EXPECT_EQ(run({"convert", path("R.DAT"), path("R.rcm")}), kExitFailed);
    EXPECT_NE(err_.find(r.says), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(dir_ / "R.rcm"));
    // The records are still there to read.
    ASSERT_EQ(run({"save", path("R.DAT"), path("r.seq"), "--physical"}), kExitOk) << err_;
    // Saving in physical order never builds the layout, so a key that recman cannot take does not
    // stand in the way of the records.
    EXPECT_EQ(testsupport::read_file(dir_ / "r.seq"), test::sequential({"12345678"}));
  }
}

// A key definition whose count of distinct values the records do not give: the key lies
// elsewhere or is of another type than it was read as. check says so, convert refuses.
TEST_F(ClassicUtility, DistinctValuesThatDisagreeWithTheKeyDefinitionAreAFault) {
  std::string a = tc::sample_a();
  // The base 0x110 plus 30 bytes for key 0 gives 0x12E, where key 1 begins; 4 + 2 more is byte
  // 0x134. The + 2 is there because the low byte of the count is not the first byte of its field.
  a[0x110 + 30 * 1 + 0x04 + 2] = 3;  // key 1 counts 3 distinct values, not 4
  write("A.DAT", a);
  EXPECT_EQ(run({"check", path("A.DAT")}), kExitFailed);
  EXPECT_EQ(out_, path("A.DAT") +
                      ": classic Btrieve 5.x file, 4 records, 4 keys, faults:\n"
                      "  key 1: its definition counts 3 distinct values, the records "
                      "hold 4\n");
  EXPECT_EQ(run({"convert", path("A.DAT"), path("A.rcm")}), kExitFailed);
  EXPECT_NE(err_.find("key 1: its definition counts 3 distinct values"), std::string::npos);
  // convert finds this disagreement only after it has filled the new file, so this also shows that
  // the filled temporary file is not put in place.
  EXPECT_FALSE(fs::exists(dir_ / "A.rcm"));
}

// Two separate faults are planted because the commands treat them differently: check goes on and
// lists both, while convert stops at the first one it meets when opening the file.
TEST_F(ClassicUtility, CheckGivesALinePerFaultAndConvertRefusesTheFile) {
  std::string a = tc::sample_a();
  a[0x1A + 2] = 6;      // 6 records counted, 4 there
  a[0x110 + 0x16] = 0;  // key 0 of length 0
  write("A.DAT", a);
  EXPECT_EQ(run({"check", path("A.DAT")}), kExitFailed);
  EXPECT_EQ(out_, path("A.DAT") +
                      ": classic Btrieve 5.x file, 5 records, 4 keys, faults:\n"
                      "  key 0 segment 1 has length 0\n"
                      "  the control record counts 6 records; the data pages hold 5\n");
  EXPECT_EQ(err_, "recman: " + path("A.DAT") + ": damaged or not readable as it is\n");
  EXPECT_EQ(run({"convert", path("A.DAT"), path("A.rcm")}), kExitFailed);
  // No "nothing converted" at the end here: the source fails to open, and convert_command returns
  // before a new file is begun.
  EXPECT_EQ(err_, "recman: " + path("A.DAT") +
                      ": Open: status 29 (invalid key length): key 0 segment 1 has length 0\n");
}

TEST_F(ClassicUtility, ConvertReplacesAnExistingFileOnlyWithReplace) {
  write("A.DAT", tc::sample_a());
  // The existing target is not a record file at all, so the refusal depends on the name being
  // taken and not on what the file holds.
  write_text(dir_ / "A.rcm", "old");
  EXPECT_EQ(run({"convert", path("A.DAT"), path("A.rcm")}), kExitFailed);
  EXPECT_EQ(err_, "recman: " + path("A.rcm") +
                      ": Create: status 59 (file already exists): --replace replaces it\n");
  EXPECT_EQ(testsupport::read_file(dir_ / "A.rcm"), "old");
  ASSERT_EQ(run({"convert", path("A.DAT"), path("A.rcm"), "--replace"}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("A.rcm"), path("a.seq"), "--physical"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "a.seq"), test::sequential(tc::sample_a_records()));
  write_text(dir_ / "notes.txt", "not a file of records");
  // The same rule for a source that is no record file: it fails at Open with status 30, and no
  // target appears.
  EXPECT_EQ(run({"convert", path("notes.txt"), path("X.rcm")}), kExitFailed);
  EXPECT_NE(err_.find(path("notes.txt") + ": Open: status 30"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "X.rcm"));
}

}  // namespace
}  // namespace recman_tools

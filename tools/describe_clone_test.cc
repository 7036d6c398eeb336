// describe gives back the description that makes the same file; clone makes an empty
// file laid out as another.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "testsupport/file_bytes.h"
#include "testsupport/utility_fixture.h"
#include "tools/commands.h"

namespace recman_tools {
namespace {

using test::sequential;
using test::Utility;
using test::write_text;
namespace fs = std::filesystem;

// stat's report without its first line, which names the file.
std::string layout(const std::string& stat) {
  // When the text holds no newline, find gives npos and npos + 1 wraps to 0, so the whole text is
  // kept.
  return stat.substr(stat.find('\n') + 1);
}

// Each description goes through create, describe, create and describe again. The two files must
// have the same stat report and the second describe must repeat the first word for word, so
// nothing may be lost or reworded on the way.
TEST_F(Utility, DescribeThenCreateRoundTripsTheDescription) {
  // The sequence is built to the 265 bytes of an ACS file: the byte 0xAC, a name padded with
  // blanks to 8 bytes, then a table of 256 bytes that gives the collating weight of each
  // character.
  std::string acs =
      "\xAC"
      "UPPER   ";
  for (int c = 0; c < 256; ++c) acs += static_cast<char>(std::toupper(c));
  write_text(dir_ / "upper.alt", acs);
  std::string lower = acs;
  // Eight bytes replace eight, so the table still begins at offset 9, where the loop below
  // overwrites it.
  lower.replace(1, 8, "LOWER   ");
  for (int c = 0; c < 256; ++c)
    lower[9 + static_cast<std::size_t>(c)] = static_cast<char>(std::tolower(c));
  write_text(dir_ / "lower.alt", lower);
  fs::create_directory(dir_ / "acs");
  // In the third description the seven segments make the four keys of key=4: position 1 alone, 5
  // with 13 and 17, 21 alone, and 31 with 41, since segment=y joins a segment to the next one.
  const std::string descriptions[] = {
      test::kDescription,
      "record=300 variable=n truncate=n compress=n key=0 page=512",
      // Every element a description can hold.
      "record=60 variable=y truncate=y compress=y key=4 page=2048\n"
      "position=1 length=4 duplicates=n modifiable=n type=autoinc\n"
      "position=5 length=8 duplicates=y modifiable=y type=float descending=y segment=y\n"
      "position=13 length=4 type=date duplicates=y modifiable=y segment=y\n"
      "position=17 length=4 type=time duplicates=y modifiable=y\n"
      "position=21 length=10 type=lstring null=y value=20 duplicates=y\n"
      "position=31 length=10 alternate=y name=" +
          path("upper.alt") +
          " duplicates=y segment=y\n"
          "position=41 length=2 type=integer duplicates=y\n",
      // Two keys, each by its own ACS.
      "record=20 key=2 page=512 position=1 length=10 alternate=y name=" + path("upper.alt") +
          " position=11 length=10 alternate=y duplicates=y name=" + path("lower.alt"),
  };
  for (const std::string& d : descriptions) {
    SCOPED_TRACE(d);
    write_text(dir_ / "a.des", d);
    // a.dat and b.dat remain from the pass before, so from the second pass on create would refuse
    // them without --replace.
    ASSERT_EQ(run({"create", path("a.dat"), path("a.des"), "--replace"}), kExitOk) << err_;
    // With --acs the sequences are written to that directory, where the create of b.dat finds
    // them.
    ASSERT_EQ(run({"describe", path("a.dat"), "--acs", path("acs")}), kExitOk) << err_;
    // Kept in a copy because the next run puts its own output in out_.
    std::string described = out_;
    write_text(dir_ / "b.des", described);
    ASSERT_EQ(run({"create", path("b.dat"), path("b.des"), "--replace"}), kExitOk) << err_;
    ASSERT_EQ(run({"stat", path("a.dat")}), kExitOk) << err_;
    std::string a = layout(out_);
    ASSERT_EQ(run({"stat", path("b.dat")}), kExitOk) << err_;
    // The first lines differ, as they name a.dat and b.dat; the rest must agree.
    EXPECT_EQ(layout(out_), a);
    ASSERT_EQ(run({"describe", path("b.dat"), "--acs", path("acs")}), kExitOk) << err_;
    EXPECT_EQ(out_, described);
  }
  // The ACS files written are the sequences themselves; without --acs they are only named.
  EXPECT_EQ(testsupport::read_file(dir_ / "acs" / "UPPER.alt"), acs);
  EXPECT_EQ(testsupport::read_file(dir_ / "acs" / "LOWER.alt"), lower);
  // a.dat still has the last description of the loop, the one with two sequences, so both names
  // are expected below.
  ASSERT_EQ(run({"describe", path("a.dat")}), kExitOk) << err_;
  // The file name comes from the 8-byte name inside the sequence with its blanks cut off, not from
  // upper.alt, the file it was read from.
  EXPECT_NE(out_.find(" alternate=y name=UPPER.alt "), std::string::npos) << out_;
  EXPECT_NE(out_.find(" alternate=y name=LOWER.alt "), std::string::npos) << out_;
  // There is one note for each sequence, in the order of the keys, and the run still ends with
  // kExitOk.
  EXPECT_EQ(err_, "recman: note: " + path("a.dat") +
                      ": the description names the ACS file UPPER.alt; --acs DIR writes it\n"
                      "recman: note: " +
                      path("a.dat") +
                      ": the description names the ACS file LOWER.alt; --acs DIR writes it\n");
}

// The yes/no elements are written even when they are n, and types by their full names. No segment
// is alternate here, so no note about an ACS file may appear.
TEST_F(Utility, DescribeWritesTheLinesCreateTakes) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  ASSERT_EQ(run({"describe", path("msg.dat")}), kExitOk) << err_;
  EXPECT_EQ(out_,
            "record=14 variable=y truncate=n compress=n key=2 page=1024\n"
            "position=1 length=4 duplicates=n modifiable=n type=unsigned binary descending=n "
            "caseinsensitive=n alternate=n null=n segment=n\n"
            "position=5 length=10 duplicates=y modifiable=y type=zstring descending=n "
            "caseinsensitive=y alternate=n null=n segment=n\n");
  EXPECT_EQ(err_, "");
}

TEST_F(Utility, CloneMakesAnEmptyFileLaidOutAsAnother) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  // The source gets records first; otherwise the check for 0 records in the clone would prove
  // nothing.
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;

  ASSERT_EQ(run({"clone", path("new.dat"), path("msg.dat")}), kExitOk) << err_;
  EXPECT_EQ(out_, path("new.dat") + " created with the description of " + path("msg.dat") +
                      ": record length 14 (variable), 2 keys\n");
  ASSERT_EQ(run({"stat", path("new.dat")}), kExitOk) << err_;
  EXPECT_NE(out_.find("2 keys, 0 records"), std::string::npos) << out_;
  ASSERT_EQ(run({"describe", path("new.dat")}), kExitOk) << err_;
  std::string cloned = out_;
  ASSERT_EQ(run({"describe", path("msg.dat")}), kExitOk) << err_;
  EXPECT_EQ(cloned, out_);

  // The target exists by now, so the same command fails until --replace is given.
  EXPECT_EQ(run({"clone", path("new.dat"), path("msg.dat")}), kExitFailed);
  EXPECT_NE(err_.find("status 59 (file already exists)"), std::string::npos) << err_;
  EXPECT_EQ(run({"clone", path("new.dat"), path("msg.dat"), "--replace"}), kExitOk) << err_;
  // A file cloned over itself would lose its records.
  EXPECT_EQ(run({"clone", path("msg.dat"), path("msg.dat"), "--replace"}), kExitFailed);
  EXPECT_EQ(err_,
            "recman: " + path("msg.dat") + " and " + path("msg.dat") + " are the same file\n");
  // The refusal must come before anything is created: the four loaded records are still there.
  ASSERT_EQ(run({"stat", path("msg.dat")}), kExitOk) << err_;
  EXPECT_NE(out_.find("4 records"), std::string::npos) << out_;
  // A missing source is reported by the Open of that source, under its own name and not the
  // target's.
  EXPECT_EQ(run({"clone", path("other.dat"), path("none.dat")}), kExitFailed);
  EXPECT_NE(err_.find(path("none.dat") + ": Open: status 12"), std::string::npos) << err_;
}

}  // namespace
}  // namespace recman_tools

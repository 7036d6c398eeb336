// The utility's failures: each names the file, the status in words and what is wrong with
// the path; a load that fails changes nothing; every command that writes says so.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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

// Takes one file through a series of failing commands. The steps build on each other: msg.dat,
// made first, is the file that the later create, load and save commands meet.
TEST_F(Utility, ErrorsNameTheFileAndTheStatusInWords) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;

  // The same command as before now fails, because the file exists; with --replace it succeeds
  // again, which also leaves msg.dat usable for the steps below.
  EXPECT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitFailed);
  EXPECT_NE(err_.find(path("msg.dat") + ": Create: status 59"), std::string::npos) << err_;
  EXPECT_EQ(run({"create", path("msg.dat"), path("msg.des"), "--replace"}), kExitOk) << err_;

  EXPECT_EQ(run({"stat", path("none.dat")}), kExitFailed);
  EXPECT_NE(err_.find(path("none.dat") + ": Open: status 12"), std::string::npos) << err_;

  // The length announces 14 bytes but only 7 follow, counting CR LF, so the reader fails inside
  // record 1. The message must name the sequential file, not msg.dat.
  write_text(dir_ / "bad.seq", "14,short\r\n");
  EXPECT_EQ(run({"load", path("bad.seq"), path("msg.dat")}), kExitFailed);
  EXPECT_NE(err_.find(path("bad.seq") + ": record 1"), std::string::npos) << err_;

  // The unknown type stands on the second line of the description, hence the ":2" expected after
  // its name.
  write_text(dir_ / "bad.des", "record=8 key=1 page=512\nposition=1 length=2 type=money\n");
  EXPECT_EQ(run({"create", path("x.dat"), path("bad.des")}), kExitFailed);
  EXPECT_NE(err_.find(path("bad.des") + ":2: unknown key type"), std::string::npos) << err_;
  // A description that cannot be read must stop the command before it makes the data file.
  EXPECT_FALSE(fs::exists(dir_ / "x.dat"));

  // A save that fails leaves no output behind, and an earlier output as it was.
  EXPECT_EQ(run({"save", path("msg.dat"), path("k9.seq"), "--key", "9"}), kExitFailed);
  EXPECT_NE(err_.find("status 6"), std::string::npos) << err_;
  // An earlier output with known content, so that a failed save over it can be told from one that
  // truncated or replaced it.
  write_text(dir_ / "earlier.seq", "earlier");
  EXPECT_EQ(run({"save", path("msg.dat"), path("earlier.seq"), "--key", "9"}), kExitFailed);
  EXPECT_EQ(testsupport::read_file(dir_ / "earlier.seq"), "earlier");
  EXPECT_FALSE(fs::exists(dir_ / "k9.seq"));
  // OutputFile writes to names containing ".part"; after two failed saves none of them may remain
  // in the directory.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();

  // The record manager ends a file name at a blank.
  EXPECT_EQ(run({"create", path("a b.dat"), path("msg.des")}), kExitFailed);
  EXPECT_NE(err_.find("file names with blanks"), std::string::npos) << err_;
  // "a" is what the name would become if it were cut at the blank, so the refusal must come before
  // anything is created.
  EXPECT_FALSE(fs::exists(dir_ / "a"));
}

// Paths that cannot serve: each named as what it is, or with the system's reason.
TEST_F(Utility, PathsThatCannotServeAreNamedAsWhatTheyAre) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  fs::create_directory(dir_ / "sub");
  // A plain file that the cases below use as if it were a directory, as in "plain/x.dat", where
  // the system reports ENOTDIR and not ENOENT.
  write_text(dir_ / "plain", "not a directory");
  write_text(dir_ / "in.seq", sequential(records_));
  // All cases share the files made above, and each must leave them as they are. So "sub" has to
  // survive the create with --replace, since later cases still expect a directory there.
  struct Case {
    std::vector<std::string> args;
    // Looked for as a part of the error output. Where the message starts with a path, the case
    // also checks which of the two files is blamed.
    std::string message;
  } cases[] = {
      {{"stat", path("sub")},
       path("sub") + ": Open: status 12 (file not found): it is a directory"},
      {{"stat", path("no/x.dat")},
       path("no/x.dat") + ": Open: status 12 (file not found): the directory " + path("no") +
           " does not exist"},
      {{"stat", path("none.dat")},
       path("none.dat") + ": Open: status 12 (file not found): " + std::strerror(ENOENT)},
      {{"stat", path("plain/x.dat")}, "(file not found): " + path("plain") + " is not a directory"},
      {{"create", path("sub"), path("msg.des")},
       path("sub") + ": Create: status 59 (file already exists): it is a directory"},
      {{"create", path("sub"), path("msg.des"), "--replace"}, "it is a directory"},
      {{"create", path("msg.dat"), path("msg.des")},
       "(file already exists): --replace replaces it"},
      {{"create", path("no/deeper/x.dat"), path("msg.des")},
       "Create: status 25 (create I/O error): the directory " + path("no") + " does not exist"},
      {{"create", path("plain/x.dat"), path("msg.des")}, path("plain") + " is not a directory"},
      {{"create", path("x.dat"), path("sub")}, path("sub") + ": it is a directory"},
      {{"create", path("x.dat"), path("no/x.des")},
       "the directory " + path("no") + " does not exist"},
      {{"load", path("sub"), path("msg.dat")}, path("sub") + ": it is a directory"},
      {{"load", path("none.seq"), path("msg.dat")},
       path("none.seq") + ": " + std::strerror(ENOENT)},
      {{"load", path("in.seq"), path("sub")}, "it is a directory"},
      {{"save", path("msg.dat"), path("sub")}, path("sub") + ": it is a directory"},
      {{"save", path("msg.dat"), path("no/out.seq")},
       "the directory " + path("no") + " does not exist"},
  };
  for (const Case& c : cases) {
    // Prints the whole command line, since many cases share the same first word.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run(c.args), kExitFailed);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // A failed command must leave standard output empty, so that nothing there passes for a
    // result.
    EXPECT_EQ(out_, "");
  }
  // Two cases give x.dat with a description that cannot be read; neither may leave a data file
  // behind.
  EXPECT_FALSE(fs::exists(dir_ / "x.dat"));
}

// Output that cannot be written gives the system's reason, and a device is never removed.
TEST_F(Utility, AWriteErrorGivesTheSystemsReason) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  // The file needs records, so that the save below has something to write to the full device.
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  // A device that is always full, made here so that nothing outside the test is at stake.
  if (mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  // The device is not a regular file, so OutputFile writes to it directly. Output is buffered, so
  // the error may appear only at the flush in commit, which must still report it.
  EXPECT_EQ(run({"save", path("msg.dat"), path("full")}), kExitFailed);
  // Compared as a whole, unlike most messages here: the program's name, the path and the system's
  // reason, with nothing before or after.
  EXPECT_EQ(err_, "recman: " + path("full") + ": " + std::strerror(ENOSPC) + "\n");
  struct stat st;
  // lstat shows what the path itself is now. A check that it exists would also pass if a regular
  // file had taken the device's place.
  ASSERT_EQ(lstat(path("full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A file cut off (a copy that ran out of room) is named as such, not as an I/O error alone.
TEST_F(Utility, ACutOffFileIsSaidToBeCutOff) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  // Half the size keeps the start of the file but loses what lay behind it, as an interrupted copy
  // would.
  fs::resize_file(dir_ / "msg.dat", fs::file_size(dir_ / "msg.dat") / 2);
  // Both commands run on the same damaged file, so neither the check nor the dump may depend on
  // the other having run first.
  for (const char* command : {"check", "dump"}) {
    EXPECT_EQ(run({command, path("msg.dat")}), kExitFailed) << command;
    // The line break belongs to the expected text: the words about the cut must end the line.
    EXPECT_NE(err_.find(": status 2 (I/O error): file cut off or damaged\n"), std::string::npos)
        << command << ": " << err_;
  }
}

// The cases run in order and depend on it: create makes msg.dat, load fills it from in.seq, and
// save reads it back. That is why a wrong exit code ends the test at once.
TEST_F(Utility, EveryCommandThatWritesSaysSoInOneLine) {
  write_text(dir_ / "in.seq", sequential(records_));
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"create", path("msg.dat"), path("msg.des")},
       path("msg.dat") + " created: record length 14 (variable), 2 keys\n"},
      {{"load", path("in.seq"), path("msg.dat")},
       "4 records loaded into " + path("msg.dat") + "\n"},
      {{"save", path("msg.dat"), path("out.seq")},
       "4 records saved from " + path("msg.dat") + " into " + path("out.seq") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ASSERT_EQ(run(c.args), kExitOk) << err_;
    // The whole output is compared, so a second line or a different count fails. The count of 4 is
    // the same for load and save, as everything loaded is saved again.
    EXPECT_EQ(out_, c.line);
    EXPECT_EQ(err_, "");
  }
}

// A load is all or nothing: a refused record, wherever it comes, leaves the file as it was.
TEST_F(Utility, ALoadThatFailsOnARecordLoadsNothing) {
  // This description gives records of 8 bytes with no variable part, so both a longer and a
  // shorter record must be refused. msg.dat, with its variable records, has only the lower limit
  // of 14 tested here.
  write_text(dir_ / "fixed.des",
             "record=8 key=1 page=512 position=1 length=4 type=unsigned binary\n");
  ASSERT_EQ(run({"create", path("fixed.dat"), path("fixed.des")}), kExitOk) << err_;
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  // 4 bytes of key and 1296 of filling make the 1300 bytes named in the message. The explicit
  // length 4 is needed because the literal contains zero bytes.
  std::string long_record = std::string("\x05\0\0\0", 4) + std::string(1296, 'x');
  struct Case {
    const char* name;
    std::string file;
    // The faulty record comes after at least one good one in each case, so a load that kept what
    // it had inserted before the fault would be caught.
    std::vector<std::string> records;
    std::string message;
    bool cut = false;  // the sequential file ends inside its last record
  } cases[] = {
      {"a record longer than a fixed record",
       path("fixed.dat"),
       {std::string("\x01\0\0\0abcd", 8), long_record},
       path("fixed.dat") + ": record 2 of " + path("in.seq") +
           " is 1300 bytes long, more than the record length 8; nothing loaded\n"},
      {"a record shorter than a fixed record",
       path("fixed.dat"),
       {std::string("\x01\0\0\0abcd", 8), std::string("\x02\0\0\0ab", 6)},
       "record 2 of " + path("in.seq") + " is 6 bytes long, less than the record length 8"},
      {"a record shorter than the fixed part",
       path("msg.dat"),
       {records_[0], "short"},
       "is 5 bytes long, less than the fixed part 14; nothing loaded"},
      {"a duplicate key",
       path("msg.dat"),
       {records_[0], records_[1], records_[0], records_[2]},
       path("msg.dat") + ": Insert: status 5 (duplicate key value) at record 3 of " +
           path("in.seq") + "; nothing loaded\n"},
      {"a sequential file cut short",
       path("msg.dat"),
       {records_[0], records_[1], "cut"},
       "the file ends inside the record (3 bytes announced, 1 there); nothing loaded\n",
       true},
      // Records are inserted many at a time: a refusal among those read before a later
      // fault is still the one reported.
      {"a duplicate key before a short record",
       path("msg.dat"),
       {records_[0], records_[1], records_[0], "short"},
       path("msg.dat") + ": Insert: status 5 (duplicate key value) at record 3 of " +
           path("in.seq") + "; nothing loaded\n"},
      {"a duplicate key before the cut",
       path("msg.dat"),
       {records_[0], records_[0], records_[1], "cut"},
       path("msg.dat") + ": Insert: status 5 (duplicate key value) at record 2 of " +
           path("in.seq") + "; nothing loaded\n",
       true},
  };
  // Each case finds its data file empty only because the one before loaded nothing; a single
  // leftover record would fail the check at the end of that round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = sequential(c.records);
    // 1 + 2 + 2 = 5 bytes go, so the last record is left as "3,c": 3 bytes announced, 1 there.
    if (c.cut) text.resize(text.size() - 5);  // Ctrl-Z, CR LF and two bytes of "cut"
    write_text(dir_ / "in.seq", text);
    EXPECT_EQ(run({"load", path("in.seq"), c.file}), kExitFailed);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // Saving the file again shows what it really holds, apart from what the failed load reported.
    ASSERT_EQ(run({"save", c.file, path("out.seq"), "--physical"}), kExitOk) << err_;
    // Must equal the sequential text of no records at all; any record left behind would add its
    // length and bytes.
    EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"), sequential({}));
  }
}

}  // namespace
}  // namespace recman_tools

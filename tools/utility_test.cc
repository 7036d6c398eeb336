// The utility's main paths: records round-trip through save and load in every order, stat
// and dump show a file, the built program behaves as the commands do.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"
#include "testsupport/utility_fixture.h"
#include "tools/commands.h"

namespace recman_tools {
namespace {

using test::record;
using test::sequential;
using test::Utility;
using test::write_text;
namespace fs = std::filesystem;

// The fixture's records stand in neither id nor name order, so each save below has to show an
// order of its own, and a save that ignored its option would not match.
TEST_F(Utility, LoadThenSaveGivesTheRecordsBackInKeyAndPhysicalOrder) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;

  // Physical order equals input order here, because load inserts the records one after another
  // into a file that was empty.
  ASSERT_EQ(run({"save", path("msg.dat"), path("physical.seq"), "--physical"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "physical.seq"), sequential(records_));

  // Key 0 is the default when save is given neither --key nor --physical. The indexes list the
  // fixture's records by rising id.
  std::vector<std::string> by_id = {records_[3], records_[1], records_[0], records_[2]};
  ASSERT_EQ(run({"save", path("msg.dat"), path("key0.seq")}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "key0.seq"), sequential(by_id));

  // Key 1 folds case; "mary" and "MARY" are duplicates and keep their insertion order.
  std::vector<std::string> by_name = {records_[3], records_[0], records_[2], records_[1]};
  ASSERT_EQ(run({"save", path("msg.dat"), path("key1.seq"), "--key", "1"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "key1.seq"), sequential(by_name));
}

// The input form does not carry over: save writes the same bytes as after a load of the usual
// form, so the expected text is built without the two flags.
TEST_F(Utility, LoadTakesABlankForTheCommaAndNoCtrlZ) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_, true, false));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("msg.dat"), path("out.seq"), "--physical"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"), sequential(records_));
}

TEST_F(Utility, StatAndDumpShowTheFile) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"stat", path("msg.dat")}), kExitOk) << err_;
  // The record length is the fixed part only: 4 bytes of id and 10 of name. The text after it
  // varies, which is why the dump below gives 16 for a record ending in "hi".
  EXPECT_NE(out_.find("record length 14, page size 1024, 2 keys, 4 records"), std::string::npos)
      << out_;
  EXPECT_NE(out_.find("unsigned binary"), std::string::npos) << out_;
  EXPECT_NE(out_.find("duplicates,modifiable,case-insensitive"), std::string::npos) << out_;
  ASSERT_EQ(run({"dump", path("msg.dat"), "--key", "0"}), kExitOk) << err_;
  // The first record on key 0 is id 1, "alice".
  EXPECT_NE(out_.find("Record 1, position "), std::string::npos) << out_;
  EXPECT_NE(out_.find("length 16\n  key 0: 1\n  key 1: \"alice\"\n"), std::string::npos) << out_;
  // One full row of 16 bytes: four for the id, ten for the name padded with zeros, two for the
  // text. Bytes that do not print show as dots.
  EXPECT_NE(out_.find("|....alice.....hi|"), std::string::npos) << out_;
}

// Trailing zero bytes, such as a message's empty text area, are one line, not rows.
TEST_F(Utility, DumpShowsTrailingZeroBytesAsOneLine) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  // The fixed part and "hi" fill the first row exactly, so the extra bytes start at offset 0010.
  // The third record is 14 + 5 + 16 + 1 = 36 bytes: its zeros at 16 to 18 come before other data,
  // and only the last byte is a trailing zero. The explicit length 5 keeps the zeros that a plain
  // literal would lose.
  write_text(
      dir_ / "in.seq",
      sequential({record(1, "ann", "hi") + std::string(16384, '\0'),
                  record(2, "bob", "hi") + std::string(1, '\0'),
                  record(3, "cy", std::string("hi\0\0\0", 5) + std::string(16, 'z') + '\0')}));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"dump", path("msg.dat")}), kExitOk) << err_;
  EXPECT_NE(out_.find("|....ann.......hi|\n  0010  \u2026 16,384 zero bytes\n"), std::string::npos)
      << out_;
  EXPECT_NE(out_.find("|....bob.......hi|\n  0010  \u2026 1 zero byte\n"), std::string::npos)
      << out_;
  // Zeros before the last byte that is not zero are shown as bytes, the rest of the
  // last row too.
  EXPECT_NE(out_.find("|....cy........hi|\n  0010  00 00 00 7a"), std::string::npos) << out_;
  // Row 0010 takes the three zeros and 13 of the 16 z's, which leaves three z's and the final zero
  // for row 0020.
  EXPECT_NE(out_.find("|...zzzzzzzzzzzzz|\n  0020  7a 7a 7a 00 "), std::string::npos) << out_;
  // Each record has a heading and two key lines. The first two add one row and the line for the
  // zeros, making 5; the third adds three rows, making 6. A zero run printed as rows would raise
  // the count.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 5 + 5 + 6) << out_;
}

// The numbers are little-endian: record length 4, then page size 0x0200 = 512, then the key count
// 2 in a single byte. Read as 16 bits together with byte 5, the count would come out as 0x6002, or
// 24,578 keys.
TEST_F(Utility, StatReadsTheKeyCountBesideAFileVersion) {
  // Made by a caller of version 6 or later: 0x60 at byte 5, beside the key count.
  std::uint8_t spec[48] = {4, 0, 0, 2, 2, 0x60};
  // The key entries are 16 bytes each and follow a 16-byte header, hence 48 bytes for two keys.
  // Positions count from 1, so the keys cover bytes 1-2 and 3-4 of the record.
  for (int k = 0; k < 2; ++k) {
    spec[16 + 16 * k] = static_cast<std::uint8_t>(1 + 2 * k);  // position
    spec[18 + 16 * k] = 2;                                     // length
  }
  recman::Engine engine;
  std::string name = path("v6.dat");
  std::uint16_t length = sizeof spec;
  ASSERT_EQ(engine.call(recman::kCreate, nullptr, spec, &length, name.data(), 0), 0);
  ASSERT_EQ(run({"stat", name}), kExitOk) << err_;
  EXPECT_NE(out_.find("page size 512, 2 keys, 0 records"), std::string::npos) << out_;
  // The file has no records, so this also holds dump to succeeding on an empty file.
  ASSERT_EQ(run({"dump", name}), kExitOk) << err_;
}

// Each alternate key collates by the ACS file its description names, and stat shows it.
TEST_F(Utility, CreateTakesAnAcsFilePerKey) {
  // An ACS file is 265 bytes: the signature byte, a name padded to 8 characters and a table of 256
  // weights, one for each byte value.
  std::string upper =
      "\xAC"
      "UPPER   ";
  std::string reverse =
      "\xAC"
      "REVERSE ";
  for (int c = 0; c < 256; ++c) {
    upper += static_cast<char>(std::toupper(c));
    reverse += static_cast<char>(255 - c);
  }
  write_text(dir_ / "upper.alt", upper);
  write_text(dir_ / "reverse.alt", reverse);
  // Both keys cover the same four bytes, so any difference between their orders comes from the
  // collating sequences alone.
  write_text(dir_ / "alt.des",
             "record=4 key=2 page=512\n"
             "position=1 length=4 duplicates=y alternate=y name=" +
                 path("upper.alt") +
                 "\n"
                 "position=1 length=4 duplicates=y alternate=y name=" +
                 path("reverse.alt") + "\n");
  ASSERT_EQ(run({"create", path("alt.dat"), path("alt.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential({"bxxx", "Axxx", "axxx", "Bxxx"}));
  ASSERT_EQ(run({"load", path("in.seq"), path("alt.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("alt.dat"), path("out.seq")}), kExitOk) << err_;
  // "Axxx" and "axxx" weigh the same under UPPER and stay in insertion order, as do "bxxx" and
  // "Bxxx".
  EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"), sequential({"Axxx", "axxx", "bxxx", "Bxxx"}));
  ASSERT_EQ(run({"save", path("alt.dat"), path("out.seq"), "--key", "1"}), kExitOk) << err_;
  // REVERSE gives b 157, a 158, B 189 and A 190, so no two records tie and lower case comes first.
  EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"), sequential({"bxxx", "axxx", "Bxxx", "Axxx"}));
  ASSERT_EQ(run({"stat", path("alt.dat")}), kExitOk) << err_;
  EXPECT_NE(out_.find("\n  0       1        1      4 string          -    0 UPPER   "),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("\n  1       1        1      4 string          -    1 REVERSE "),
            std::string::npos)
      << out_;

  // The description still names this file, now cut to 100 of its 265 bytes. Create must refuse it
  // and leave no data file behind.
  write_text(dir_ / "upper.alt", upper.substr(0, 100));
  EXPECT_EQ(run({"create", path("short.dat"), path("alt.des")}), kExitFailed);
  EXPECT_NE(err_.find(path("upper.alt") + ": not an alternate collating sequence file"),
            std::string::npos)
      << err_;
  EXPECT_FALSE(fs::exists(dir_ / "short.dat"));
}

// The built program, run as a child: exit statuses and the files it leaves.
struct Child {
  // The exit status, 128 plus the signal number if a signal ended the child, or -1 if it could not
  // be started.
  int status;
  std::string out, err;
};

// Output goes to files in dir, not pipes, so the child cannot block on a full pipe while the
// parent waits for it. Each run truncates the files of the run before.
Child run_program(const fs::path& dir, std::vector<std::string> args) {
  std::string program = PELRIX_BINARY_DIR "/tools/recman";
  std::vector<char*> argv{program.data()};
  // argv points into the strings of args, which is why args is taken by value and must not change
  // before the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out = (dir / "child.out").string(), err = (dir / "child.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. After a failure pid is not set, so waitpid must
  // not be reached.
  if (spawned != 0) return {-1, "", "cannot start " + program};
  int status = 0;
  waitpid(pid, &status, 0);
  // The files are read only after the child has ended, so they hold all of its output. An abort,
  // signal 6, gives 134.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          testsupport::read_file(out), testsupport::read_file(err)};
}

TEST_F(Utility, TheProgramRoundTripsAndExitsNonZeroOnErrors) {
  Child c = run_program(dir_, {"create", path("msg.dat"), path("msg.des")});
  ASSERT_EQ(c.status, 0) << c.err;
  write_text(dir_ / "in.seq", sequential(records_, true, false));
  c = run_program(dir_, {"load", path("in.seq"), path("msg.dat")});
  ASSERT_EQ(c.status, 0) << c.err;
  c = run_program(dir_, {"save", path("msg.dat"), path("out.seq"), "--key=0"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"),
            sequential({records_[3], records_[1], records_[0], records_[2]}));
  c = run_program(dir_, {"stat", path("msg.dat")});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("4 records"), std::string::npos) << c.out;

  // The same records again: the first id is already in the file and key 0 takes no duplicates, so
  // the load stops at record 1.
  c = run_program(dir_, {"load", path("in.seq"), path("msg.dat")});
  EXPECT_EQ(c.status, kExitFailed);
  EXPECT_EQ(c.err, "recman: " + path("msg.dat") + ": Insert: status 5 (" +
                       "duplicate key value) at record 1 of " + path("in.seq") +
                       "; nothing loaded\n");
  c = run_program(dir_, {});
  EXPECT_EQ(c.status, kExitUsage);
  // rfind with position 0 matches only at the start, so more text may follow this line.
  EXPECT_EQ(c.err.rfind("recman: no command given\n", 0), 0u) << c.err;
  c = run_program(dir_, {"--help"});
  EXPECT_EQ(c.status, kExitOk);
  EXPECT_NE(c.out.find("usage: recman COMMAND"), std::string::npos) << c.out;
}

// The sample host's descriptions are good ones.
TEST(SampleDescriptions, CreateFiles) {
  testsupport::TempDir temp("recman_samples");
  ASSERT_FALSE(temp.path().empty());
  const fs::path& dir = temp.path();
  for (const char* name : {"bbsvbl", "galmhs", "galmsg"}) {
    SCOPED_TRACE(name);
    fs::path description =
        fs::path(PELRIX_SOURCE_DIR) / "examples/host/descriptions" / (std::string(name) + ".des");
    // Temporary streams keep the command's output out of the test log and vanish when closed. The
    // check below does not end the test, so they are closed and the other names still run after a
    // failure.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_recman({"create", (dir / name).string(), description.string()}, out, err),
              kExitOk);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace recman_tools

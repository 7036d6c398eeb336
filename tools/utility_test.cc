#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"
#include "tools/commands.h"

namespace recman_tools {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& p, const std::string& text) {
  ASSERT_TRUE(testsupport::write_file(p, text)) << p;
}

std::string sequential(const std::vector<std::string>& records, bool blank = false,
                       bool ctrl_z = true) {
  std::string out;
  for (const std::string& r : records)
    out += std::to_string(r.size()) + (blank ? " " : ",") + r + "\r\n";
  if (ctrl_z) out += '\x1A';
  return out;
}

// A message-like record: a 4-byte id (unsigned binary, key 0), a 10-byte zstring name
// (key 1, duplicates, case-insensitive), then text of any length (variable records).
std::string record(std::uint32_t id, const std::string& name, const std::string& text) {
  std::string r(14, '\0');
  for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<char>(id >> (8 * i));
  r.replace(4, name.size(), name);
  return r + text;
}

constexpr const char* kDescription =
    "record=14 variable=y key=2 page=1024\n"
    "position=1 length=4 duplicates=n modifiable=n type=unsigned binary segment=n\n"
    "position=5 length=10 duplicates=y modifiable=y type=zstring caseinsensitive=y\n";

class Utility : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    write_text(dir_ / "msg.des", kDescription);
    // Inserted out of key order; ids 1 and 3 share a name in different letter cases.
    records_ = {record(300, "mary", "second text\r\n\x1A with a Ctrl-Z inside"),
                record(7, "Tom", ""), record(70000, "MARY", std::string(3000, 'x')),
                record(1, "alice", "hi")};
  }

  // Runs the utility in this process; the messages it writes come back in err_.
  int run(std::vector<std::string> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = run_recman(args, out, err);
    out_ = contents(out);
    err_ = contents(err);
    return status;
  }

  static std::string contents(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return text;
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  testsupport::TempDir temp_{"recman_utility"};
  const fs::path& dir_ = temp_.path();
  std::vector<std::string> records_;
  std::string out_, err_;
};

TEST_F(Utility, LoadThenSaveGivesTheRecordsBackInKeyAndPhysicalOrder) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;

  ASSERT_EQ(run({"save", path("msg.dat"), path("physical.seq"), "--physical"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "physical.seq"), sequential(records_));

  std::vector<std::string> by_id = {records_[3], records_[1], records_[0], records_[2]};
  ASSERT_EQ(run({"save", path("msg.dat"), path("key0.seq")}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "key0.seq"), sequential(by_id));

  // Key 1 folds case; "mary" and "MARY" are duplicates and keep their insertion order.
  std::vector<std::string> by_name = {records_[3], records_[0], records_[2], records_[1]};
  ASSERT_EQ(run({"save", path("msg.dat"), path("key1.seq"), "--key", "1"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "key1.seq"), sequential(by_name));
}

TEST_F(Utility, LoadTakesABlankForTheCommaAndNoCtrlZ) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_, true, false));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("msg.dat"), path("out.seq"), "--physical"}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"), sequential(records_));
}

TEST_F(Utility, ErrorsNameTheFileAndTheStatusInWords) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;

  EXPECT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitFailed);
  EXPECT_NE(err_.find(path("msg.dat") + ": Create: status 59"), std::string::npos) << err_;
  EXPECT_EQ(run({"create", path("msg.dat"), path("msg.des"), "--replace"}), kExitOk) << err_;

  EXPECT_EQ(run({"stat", path("none.dat")}), kExitFailed);
  EXPECT_NE(err_.find(path("none.dat") + ": Open: status 12"), std::string::npos) << err_;

  write_text(dir_ / "bad.seq", "14,short\r\n");
  EXPECT_EQ(run({"load", path("bad.seq"), path("msg.dat")}), kExitFailed);
  EXPECT_NE(err_.find(path("bad.seq") + ": record 1"), std::string::npos) << err_;

  write_text(dir_ / "bad.des", "record=8 key=1 page=512\nposition=1 length=2 type=money\n");
  EXPECT_EQ(run({"create", path("x.dat"), path("bad.des")}), kExitFailed);
  EXPECT_NE(err_.find(path("bad.des") + ":2: unknown key type"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "x.dat"));

  // A save that fails leaves no output behind, and an earlier output as it was.
  EXPECT_EQ(run({"save", path("msg.dat"), path("k9.seq"), "--key", "9"}), kExitFailed);
  EXPECT_NE(err_.find("status 6"), std::string::npos) << err_;
  write_text(dir_ / "earlier.seq", "earlier");
  EXPECT_EQ(run({"save", path("msg.dat"), path("earlier.seq"), "--key", "9"}), kExitFailed);
  EXPECT_EQ(testsupport::read_file(dir_ / "earlier.seq"), "earlier");
  EXPECT_FALSE(fs::exists(dir_ / "k9.seq"));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();

  // The record manager ends a file name at a blank.
  EXPECT_EQ(run({"create", path("a b.dat"), path("msg.des")}), kExitFailed);
  EXPECT_NE(err_.find("file names with blanks"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "a"));
}

// Paths that cannot serve: each named as what it is, or with the system's reason.
TEST_F(Utility, PathsThatCannotServeAreNamedAsWhatTheyAre) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  fs::create_directory(dir_ / "sub");
  write_text(dir_ / "plain", "not a directory");
  write_text(dir_ / "in.seq", sequential(records_));
  struct Case {
    std::vector<std::string> args;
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
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run(c.args), kExitFailed);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.dat"));
}

// Output that cannot be written gives the system's reason, and a device is never removed.
TEST_F(Utility, AWriteErrorGivesTheSystemsReason) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  // A device that is always full, made here so that nothing outside the test is at stake.
  if (mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  EXPECT_EQ(run({"save", path("msg.dat"), path("full")}), kExitFailed);
  EXPECT_EQ(err_, "recman: " + path("full") + ": " + std::strerror(ENOSPC) + "\n");
  struct stat st;
  ASSERT_EQ(lstat(path("full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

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
    EXPECT_EQ(out_, c.line);
    EXPECT_EQ(err_, "");
  }
}

// A load is all or nothing: a refused record, wherever it comes, leaves the file as it was.
TEST_F(Utility, ALoadThatFailsOnARecordLoadsNothing) {
  write_text(dir_ / "fixed.des",
             "record=8 key=1 page=512 position=1 length=4 type=unsigned binary\n");
  ASSERT_EQ(run({"create", path("fixed.dat"), path("fixed.des")}), kExitOk) << err_;
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  std::string long_record = std::string("\x05\0\0\0", 4) + std::string(1296, 'x');
  struct Case {
    const char* name;
    std::string file;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = sequential(c.records);
    if (c.cut) text.resize(text.size() - 5);  // Ctrl-Z, CR LF and two bytes of "cut"
    write_text(dir_ / "in.seq", text);
    EXPECT_EQ(run({"load", path("in.seq"), c.file}), kExitFailed);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    ASSERT_EQ(run({"save", c.file, path("out.seq"), "--physical"}), kExitOk) << err_;
    EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"), sequential({}));
  }
}

TEST_F(Utility, StatAndDumpShowTheFile) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential(records_));
  ASSERT_EQ(run({"load", path("in.seq"), path("msg.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"stat", path("msg.dat")}), kExitOk) << err_;
  EXPECT_NE(out_.find("record length 14, page size 1024, 2 keys, 4 records"), std::string::npos)
      << out_;
  EXPECT_NE(out_.find("unsigned binary"), std::string::npos) << out_;
  EXPECT_NE(out_.find("duplicates,modifiable,case-insensitive"), std::string::npos) << out_;
  ASSERT_EQ(run({"dump", path("msg.dat"), "--key", "0"}), kExitOk) << err_;
  // The first record on key 0 is id 1, "alice".
  EXPECT_NE(out_.find("Record 1, position "), std::string::npos) << out_;
  EXPECT_NE(out_.find("length 16\n  key 0: 1\n  key 1: \"alice\"\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("|....alice.....hi|"), std::string::npos) << out_;
}

// Trailing zero bytes, such as a message's empty text area, are one line, not rows.
TEST_F(Utility, DumpShowsTrailingZeroBytesAsOneLine) {
  ASSERT_EQ(run({"create", path("msg.dat"), path("msg.des")}), kExitOk) << err_;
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
  EXPECT_NE(out_.find("|...zzzzzzzzzzzzz|\n  0020  7a 7a 7a 00 "), std::string::npos) << out_;
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 5 + 5 + 6) << out_;
}

TEST_F(Utility, StatReadsTheKeyCountBesideAFileVersion) {
  // Made by a caller of version 6 or later: 0x60 at byte 5, beside the key count.
  std::uint8_t spec[48] = {4, 0, 0, 2, 2, 0x60};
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
  ASSERT_EQ(run({"dump", name}), kExitOk) << err_;
}

TEST_F(Utility, CreateTakesTheAlternateCollatingSequenceFromItsFile) {
  std::string acs =
      "\xAC"
      "UPPER   ";
  for (int c = 0; c < 256; ++c) acs += static_cast<char>(std::toupper(c));
  write_text(dir_ / "upper.alt", acs);
  write_text(dir_ / "alt.des",
             "record=4 key=1 page=512 position=1 length=4 duplicates=y "
             "alternate=y name=" +
                 path("upper.alt"));
  ASSERT_EQ(run({"create", path("alt.dat"), path("alt.des")}), kExitOk) << err_;
  write_text(dir_ / "in.seq", sequential({"bxxx", "Axxx", "axxx", "Bxxx"}));
  ASSERT_EQ(run({"load", path("in.seq"), path("alt.dat")}), kExitOk) << err_;
  ASSERT_EQ(run({"save", path("alt.dat"), path("out.seq")}), kExitOk) << err_;
  EXPECT_EQ(testsupport::read_file(dir_ / "out.seq"), sequential({"Axxx", "axxx", "bxxx", "Bxxx"}));
  ASSERT_EQ(run({"stat", path("alt.dat")}), kExitOk) << err_;
  EXPECT_NE(out_.find("alternate collating sequence UPPER"), std::string::npos) << out_;

  write_text(dir_ / "upper.alt", acs.substr(0, 100));
  EXPECT_EQ(run({"create", path("short.dat"), path("alt.des")}), kExitFailed);
  EXPECT_NE(err_.find(path("upper.alt") + ": not an alternate collating sequence file"),
            std::string::npos)
      << err_;
  EXPECT_FALSE(fs::exists(dir_ / "short.dat"));
}

// The built program, run as a child: exit statuses and the files it leaves.
struct Child {
  int status;
  std::string out, err;
};

Child run_program(const fs::path& dir, std::vector<std::string> args) {
  std::string program = PELRIX_BINARY_DIR "/tools/recman";
  std::vector<char*> argv{program.data()};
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
  if (spawned != 0) return {-1, "", "cannot start " + program};
  int status = 0;
  waitpid(pid, &status, 0);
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

  c = run_program(dir_, {"load", path("in.seq"), path("msg.dat")});
  EXPECT_EQ(c.status, kExitFailed);
  EXPECT_EQ(c.err, "recman: " + path("msg.dat") + ": Insert: status 5 (" +
                       "duplicate key value) at record 1 of " + path("in.seq") +
                       "; nothing loaded\n");
  c = run_program(dir_, {});
  EXPECT_EQ(c.status, kExitUsage);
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

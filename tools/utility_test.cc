#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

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

  // A duplicate id stops the load at that record; the records before it stay.
  write_text(dir_ / "dup.seq", sequential({records_[0], records_[1], records_[0]}));
  EXPECT_EQ(run({"load", path("dup.seq"), path("msg.dat")}), kExitFailed);
  EXPECT_NE(err_.find("Insert: status 5"), std::string::npos) << err_;
  EXPECT_NE(err_.find("at record 3 of " + path("dup.seq")), std::string::npos) << err_;
  EXPECT_NE(err_.find("(2 records loaded before)"), std::string::npos) << err_;

  write_text(dir_ / "bad.seq", "14,short\r\n");
  EXPECT_EQ(run({"load", path("bad.seq"), path("msg.dat")}), kExitFailed);
  EXPECT_NE(err_.find(path("bad.seq") + ": record 1"), std::string::npos) << err_;

  write_text(dir_ / "bad.des", "record=8 key=1 page=512\nposition=1 length=2 type=money\n");
  EXPECT_EQ(run({"create", path("x.dat"), path("bad.des")}), kExitFailed);
  EXPECT_NE(err_.find(path("bad.des") + ":2: unknown key type"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "x.dat"));

  // A save that fails leaves no output behind.
  EXPECT_EQ(run({"save", path("msg.dat"), path("k9.seq"), "--key", "9"}), kExitFailed);
  EXPECT_NE(err_.find("status 6"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "k9.seq"));

  // The record manager ends a file name at a blank.
  EXPECT_EQ(run({"create", path("a b.dat"), path("msg.des")}), kExitFailed);
  EXPECT_NE(err_.find("file names with blanks"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "a"));

  EXPECT_EQ(run({"save", path("msg.dat")}), kExitUsage);
  EXPECT_EQ(run({"frobnicate", path("msg.dat")}), kExitUsage);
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
                       "duplicate key value) at record 1 of " + path("in.seq") + "\n");
  c = run_program(dir_, {});
  EXPECT_EQ(c.status, kExitUsage);
  EXPECT_NE(c.err.find("usage: recman create"), std::string::npos);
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

// Whole runs: the banner, the options, the size test, the key stop, the counts and the
// exit status, the run lock, and the pelrix program's own arguments.
#include "import/import_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"
#include "testsupport/import_run_fixture.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using test_host::HostDir;

// 36 bytes long: 16 for the To: line, 11 for the From: line, 2 for the empty line and 7 for the
// text. The size limit cases and the 100036 bytes in the run log test rest on this length, so a
// change here moves them.
const std::string kPostable = "To: {/GENERAL}\r\nFrom: JOE\r\n\r\nHello\r\n";
// The host has no destination record at or after /ZZZ, which makes the header's fate a deletion.
// Such a file still counts as processed. With no From: line either, the run log adds "no sender"
// to its line.
const std::string kUnposted = "To: {/ZZZ}\r\n\r\n";  // deleted without posting

// The line that finish() prints, without its newlines. It has to follow that format word for word,
// since most tests compare the whole row with it.
std::string summary(int processed, int left) {
  return "Processed " + std::to_string(processed) + " Messages, left " + std::to_string(left) +
         " for the BBS to process...";
}

// Every path below dir with its size, to tell that nothing was touched.
std::set<std::string> listing(const fs::path& dir) {
  // A set, so that two listings compare equal whatever order the directory iterator gives. Names
  // and sizes are compared, not contents: a file rewritten at the same length would not show.
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    entries.insert(e.path().string() + " " +
                   (e.is_regular_file() ? std::to_string(e.file_size()) : "dir"));
  }
  return entries;
}

// The outcome of one child process: its exit code as a shell would give it, and everything it
// wrote to its two output streams.
struct Program {
  int exit_code = -1;
  std::string out, err;
};

// Runs the built pelrix in dir with the arguments; standard input is /dev/null.
Program run_pelrix(const fs::path& dir, const std::vector<std::string>& args) {
  // The captured output lies beside the host directory, not in it, so that a listing() of the host
  // taken after the run does not see it. The names come from the directory's own name, which keeps
  // the files of two hosts apart.
  fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
  fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit alone, so that it neither flushes the test program's copied
    // stdio buffers nor runs its exit handlers. The change of directory comes before the opens
    // below, so dir has to be an absolute path for the output files to land where the parent reads
    // them.
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    int in_fd = ::open("/dev/null", O_RDONLY);
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // execv takes pointers to writable characters, so the arguments are copied first. The copies
    // are complete before the first pointer into them is taken; adding a string afterwards could
    // move them and leave argv pointing at freed memory.
    std::vector<char*> argv;
    std::string program = PELRIX_BINARY_DIR "/import/pelrix";
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer. It returns only when it fails,
    // and the child then ends with 127, a code that no test here expects.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Program result;
  // A normal end gives the low 8 bits of the status. An end by a signal gives 128 plus its number,
  // so a crash by signal 11 reads as 139 and cannot pass for the fatal path's 90.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = testsupport::read_file(out);
  result.err = testsupport::read_file(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

TEST(ImportRun, BannerOpensTheScreen) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("M.MSG", kPostable);
  test_run::Result run = test_run::run(host.path());
  ASSERT_EQ(run.rows.size(), 25u);
  // Each line from its parts: frame codes, runs of blanks and the texts between them.
  auto blanks = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  // The codes are those of the DOS character set: 0xCD is a double horizontal line, 0xB3 a
  // vertical one, the other four the corners. With one code at each side of the 38, a box row is
  // 40 wide; the title row, for instance, is 1 + 1 + 6 + 17 + 12 + 2 + 1.
  const std::string frame(38, '\xCD');
  const std::string bar = "\xB3";
  const std::string expected[9] = {
      "\xD5" + frame + "\xB8",
      bar + blanks(1) + "PELRIX" + blanks(17) + "Version 3.00" + blanks(2) + bar,
      bar + blanks(24) + "IBM 386 & up" + blanks(2) + bar,
      bar + blanks(38) + bar,
      bar + blanks(6) + "FIDO Network Mail Utility" + blanks(7) + bar,
      bar + blanks(13) + "MHS IMPORTER" + blanks(13) + bar,
      bar + blanks(38) + bar,
      bar + "  Imports MHS mail into the host BBS  " + bar,
      "\xD4" + frame + "\xBE",
  };
  for (int r = 0; r < 9; ++r) {
    // Checks the table itself, so that a miscounted run of blanks above is reported as such and
    // not as a wrong screen. The box takes the left 40 of 80 columns and the rest of the row has
    // to be blank.
    ASSERT_EQ(expected[r].size(), 40u) << r;
    EXPECT_EQ(run.rows[static_cast<std::size_t>(r)], expected[r] + blanks(40)) << r;
  }
  // The banner ends with two newlines, then come "\nProcessing MHS Mail...\n" and, after
  // the one mail file, "\nProcessed ...\n": every line end is in its place.
  for (int r : {9, 10, 12, 14}) EXPECT_EQ(run.rows[static_cast<std::size_t>(r)], blanks(80)) << r;
  // rfind with position 0 tests for a prefix, as the row is padded with blanks. The two newlines
  // after box row 8 put the cursor on row 10, the newline that opens this line moves it to 11, and
  // the two between it and the summary lead to 13.
  EXPECT_EQ(run.rows[11].rfind("Processing MHS Mail...", 0), 0u) << run.rows[11];
  EXPECT_EQ(run.rows[13].rfind(summary(1, 0), 0), 0u) << run.rows[13];
}

TEST(ImportRun, NothingToImportHasItsBlankLines) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  // The inbound directory is there and empty (a missing one says so first: OptionFaults).
  test_run::Result run = test_run::run(host.path());
  ASSERT_EQ(run.rows.size(), 25u);
  const std::string empty(80, ' ');
  // The message opens with two newlines, so from row 10 it lands on row 12. Its two closing
  // newlines and the one before the summary then lead from there to row 15.
  for (int r : {9, 10, 11, 13, 14}) EXPECT_EQ(run.rows[static_cast<std::size_t>(r)], empty) << r;
  EXPECT_EQ(run.rows[12].rfind("Nothing to Import...", 0), 0u) << run.rows[12];
  EXPECT_EQ(run.rows[15].rfind(summary(0, 0), 0), 0u) << run.rows[15];
  EXPECT_EQ(run.returned, 0);
  // The host files are opened in walk(), which is entered only when the first search finds a mail
  // file. The zero also shows that looking for claims of an earlier run opens nothing when there
  // are none.
  EXPECT_EQ(run.record_manager_calls, 0);
}

TEST(ImportRun, EmptyInboundDirectoryOpensNoHostFile) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  // An entry that the search has to skip: the directory is not empty on disk, yet the run must
  // take it as holding no mail and open no host file.
  fs::create_directory(host.inbound() / "SUBDIR");  // directories are never mail
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.returned, 0);
  EXPECT_NE(run.row_with("Nothing to Import..."), "");
  EXPECT_EQ(run.summary(), summary(0, 0));
  EXPECT_EQ(run.record_manager_calls, 0);
}

// A run that can do nothing at all is no quiet run: it ends through the fatal path, so
// that cron and the sysop see it, after the lines of what else is wrong.
TEST(ImportRun, InboundDirectoryNotSetEndsTheRunFatally) {
  const std::string message = "The inbound mail directory (INMSG in GALMS.MSG) is not set.";
  struct Case {
    // The option file's text and a line that must stand by itself on standard output. A missing
    // file is reported by the option faults ahead of the fatal message, so its case looks for that
    // earlier line.
    const char* what;
    std::string galms;  // "" removes the file
    std::string first_line;
  } cases[] = {
      {"option missing", "GTWNME {MHS}\r\n", message},
      {"option empty", "GTWNME {MHS}\r\nINMSG {}\r\n", message},
      {"no option file", "", "Could not open option file: GALMS.MSG!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host;
    ASSERT_TRUE(host.ok());
    if (c.galms.empty()) {
      fs::remove(host.path() / "GALMS.MSG");
    } else {
      test_host::write_text(host.path() / "GALMS.MSG", c.galms);
    }
    host.add_mail("M.MSG", kPostable);
    // The built program is used because standard error is checked as well. It gets the message
    // alone, while CATASTRO.TXT has it after other text and with a CR LF end.
    Program run = run_pelrix(host.path(), {});
    EXPECT_EQ(run.exit_code, 90);
    EXPECT_EQ(run.err, message + "\n");
    EXPECT_NE(run.out.find("\n" + c.first_line + "\n"), std::string::npos) << run.out;
    // The fatal path does not come back to run_import(), so no summary is printed. It is taken
    // before recover_claims() and the walk, which is why the mail file below is still there and no
    // claims file has been made.
    EXPECT_EQ(run.out.find("Processed "), std::string::npos) << run.out;
    EXPECT_TRUE(
        testsupport::read_file(host.path() / "CATASTRO.TXT").ends_with(" " + message + "\r\n"));
    EXPECT_TRUE(host.has_mail("M.MSG"));
    EXPECT_FALSE(fs::exists(host.path() / "PELCLAIM.DAT"));
  }
}

TEST(ImportRun, SizeLimitDecidesWhichFilesAreOpened) {
  // A file is opened when its size is below the limit, not equal to it. With 36 bytes of mail, a
  // limit of 36 leaves the file and 37 lets it through; 0 and -5 leave it because no size is below
  // them. In the last case the option gives its last word, "+37", and signed_number() accepts the
  // sign.
  const auto size = static_cast<long>(kPostable.size());
  struct Case {
    std::string limit;
    int processed, left;
  } cases[] = {
      {std::to_string(size), 0, 1},      // equal: left
      {std::to_string(size + 1), 1, 0},  // one byte larger than the file: opened
      {"0", 0, 1},
      {"-5", 0, 1},
      {"  words then +" + std::to_string(size + 1), 1, 0},  // the last word counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    HostDir host;
    ASSERT_TRUE(host.ok());
    test_host::write_options(host.path(), "MHS", "MHS\\IN", c.limit);
    host.add_mail("M.MSG", kPostable);
    test_run::Result run = test_run::run(host.path());
    EXPECT_EQ(run.returned, c.processed);
    EXPECT_EQ(run.summary(), summary(c.processed, c.left));
    EXPECT_EQ(host.has_mail("M.MSG"), c.left == 1);
  }
  // Without OUTBSZ the limit is 0: every file is left.
  HostDir host;
  ASSERT_TRUE(host.ok());
  // An empty limit here leaves OUTBSZ out of its file. signed_number() then gets an empty text,
  // finds no digits and gives 0.
  test_host::write_options(host.path(), "MHS", "MHS\\IN", "");
  host.add_mail("M.MSG", kPostable);
  EXPECT_EQ(test_run::run(host.path()).summary(), summary(0, 1));
}

TEST(ImportRun, KeyPressStopsAfterTheFirstFile) {
  // The key is looked at after every file, also one left unopened for its size.
  struct Case {
    const char* what;
    std::string first;
    int processed, left;
  } cases[] = {
      {"first file posted", kPostable, 1, 0},
      {"first file too large", kPostable + std::string(100000, 'x'), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host;
    ASSERT_TRUE(host.ok());
    host.add_mail("A.MSG", c.first);
    for (const char* name : {"B.MSG", "C.MSG"}) host.add_mail(name, kPostable);
    // The second argument is the number of keys already waiting when the run starts. walk() looks
    // for a key after each file and before moving on, so A.MSG is dealt with and the two after it
    // are counted as not looked at. This needs the search to give A.MSG first.
    test_run::Result run = test_run::run(host.path(), 1);
    EXPECT_EQ(run.returned, c.processed);
    EXPECT_EQ(run.summary(), summary(c.processed, c.left));
    // key_waiting() looks without reading, so the keystroke stays for whatever reads the keyboard
    // next.
    EXPECT_EQ(run.keys_left, 1);  // the keystroke is not taken
    EXPECT_NE(
        run.row_with("Stopped before 2 mail files were looked at; they wait for the next run."),
        "");
    // Stopping leaves the loop but still goes through batch_finish(), so a posted first file is
    // committed and deleted as in a full run. One that is too large stays, like the two that were
    // not reached.
    EXPECT_EQ(host.has_mail("A.MSG"), c.left == 1);
    EXPECT_TRUE(host.has_mail("B.MSG"));
    EXPECT_TRUE(host.has_mail("C.MSG"));
  }
}

TEST(ImportRun, OnlyOrdinaryShortNamedFilesAreCounted) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("MAIL.MSG", kPostable);
  host.add_mail(".HIDDEN", kPostable);
  host.add_mail("LONGNAME.MESSAGE", kPostable);
  fs::create_directory(host.inbound() / "SUB");
  // Good mail one level down, which would raise the count if the walk went into subdirectories.
  test_host::write_mail(host.inbound() / "SUB" / "INNER.MSG", kPostable);
  // Followed, the link would give the same mail a second time. The summary of 1 processed and 0
  // left shows that it is neither posted nor counted as left.
  fs::create_symlink(host.inbound() / "MAIL.MSG", host.inbound() / "LINK.MSG");
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.summary(), summary(1, 0));
  EXPECT_TRUE(host.has_mail(".HIDDEN"));
  EXPECT_TRUE(host.has_mail("LONGNAME.MESSAGE"));
  EXPECT_TRUE(fs::exists(host.inbound() / "SUB" / "INNER.MSG"));
  // is_symlink looks at the link itself. fs::exists would follow it to MAIL.MSG, which the run has
  // deleted, and answer false although the link is still there.
  EXPECT_TRUE(fs::is_symlink(host.inbound() / "LINK.MSG"));
  // A new host holds two messages, so three means that one was posted.
  EXPECT_EQ(host.messages().size(), 3u);
  // The long name is counted (the hidden file and the directory are not).
  EXPECT_NE(run.row_with("Passed over 1 files whose names are not DOS names: LONGNAME.MESSAGE."),
            "");
}

TEST(ImportRun, EmptyAndMultiplyLinkedFilesAreLeftUnread) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", kPostable);
  host.add_mail("EMPTY.MSG", "");
  // A link in the inbound directory to a file elsewhere, and two links to one file in it.
  test_host::write_mail(host.path() / "SECRET.TXT", kPostable);
  // A hard link is an ordinary file to the directory search; what gives it away is its link count
  // of 2. The text behind it is postable, so the file would be posted if the run read it.
  fs::create_hard_link(host.path() / "SECRET.TXT", host.inbound() / "OUTSIDE.MSG");
  host.add_mail("TWICE.MSG", kPostable);
  fs::create_hard_link(host.inbound() / "TWICE.MSG", host.inbound() / "TWICE2.MSG");
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.returned, 1);
  // Left are EMPTY.MSG, OUTSIDE.MSG and both names of TWICE.MSG. Neither of the two names counts
  // as the right one, so both stay.
  EXPECT_EQ(run.summary(), summary(1, 4));
  EXPECT_NE(run.row_with("Left empty file: MHS\\IN\\EMPTY.MSG!"), "");
  for (const char* name : {"OUTSIDE.MSG", "TWICE.MSG", "TWICE2.MSG"}) {
    EXPECT_NE(
        run.row_with(std::string("Left file with more than one link: MHS\\IN\\") + name + "!"), "")
        << name;
    EXPECT_TRUE(host.has_mail(name)) << name;
  }
  EXPECT_TRUE(host.has_mail("EMPTY.MSG"));
  EXPECT_FALSE(host.has_mail("A.MSG"));
  EXPECT_EQ(host.messages().size(), 3u);  // A.MSG alone was posted
  EXPECT_EQ(testsupport::read_file(host.path() / "SECRET.TXT"), kPostable);
}

// Each fault of the options gives its line before the walk and changes nothing else.
TEST(ImportRun, OptionFaultsAreSaid) {
  // make spoils a host that is otherwise good and already holds M.MSG. lines are the beginnings of
  // the rows expected, from top to bottom.
  struct Fault {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> lines;
    int processed, left;
  };
  const std::string every = ": every mail file will be left.";
  // Faults of OUTBSZ leave a limit of 0 or below: the walk takes place and leaves M.MSG, hence 0
  // and 1. Faults of INMSG make the search find nothing, hence "Nothing to Import..." and 0 and 0.
  // In both kinds the run goes on to its summary and returns 0.
  const Fault faults[] = {
      {"BBSMAJOR.MSG missing",
       [](const fs::path& dir) { fs::remove(dir / "BBSMAJOR.MSG"); },
       {"Could not open option file: BBSMAJOR.MSG!", "OUTBSZ in BBSMAJOR.MSG is not set" + every},
       0,
       1},
      {"OUTBSZ not in its file",
       [](const fs::path& dir) { test_host::write_options(dir, "MHS", "MHS\\IN", ""); },
       {"OUTBSZ in BBSMAJOR.MSG is not set" + every},
       0,
       1},
      {"OUTBSZ without digits",
       [](const fs::path& dir) { test_host::write_options(dir, "MHS", "MHS\\IN", "big"); },
       {"OUTBSZ in BBSMAJOR.MSG has no number" + every},
       0,
       1},
      {"OUTBSZ of 0",
       [](const fs::path& dir) { test_host::write_options(dir, "MHS", "MHS\\IN", "0"); },
       {"OUTBSZ in BBSMAJOR.MSG is 0 or below" + every},
       0,
       1},
      {"OUTBSZ below 0",
       [](const fs::path& dir) { test_host::write_options(dir, "MHS", "MHS\\IN", "-5"); },
       {"OUTBSZ in BBSMAJOR.MSG is 0 or below" + every},
       0,
       1},
      {"INMSG names nothing",
       [](const fs::path& dir) { test_host::write_options(dir, "MHS", "MHS\\OUT", "100000"); },
       {"INMSG in GALMS.MSG names no directory: MHS\\OUT", "Nothing to Import..."},
       0,
       0},
      {"INMSG names a file",
       [](const fs::path& dir) { test_host::write_options(dir, "MHS", "GALMS.MSG", "100000"); },
       {"INMSG in GALMS.MSG names a file, not a directory: GALMS.MSG", "Nothing to Import..."},
       0,
       0},
      {"INMSG with a drive letter",
       [](const fs::path& dir) { test_host::write_options(dir, "MHS", "C:\\MHS\\IN", "100000"); },
       {"INMSG in GALMS.MSG has a drive letter, which names nothing here: C:\\MHS\\IN",
        "Nothing to Import..."},
       0,
       0},
      {"only long names",
       [](const fs::path& dir) {
         // Without this the run would find M.MSG and post it. Of the two names that remain,
         // mail-0001 has 9 characters where a DOS name has room for 8, and MESSAGE has 7 where an
         // extension has room for 3.
         fs::remove(dir / "MHS" / "IN" / "M.MSG");
         for (const char* name : {"mail-0001.txt", "MAIL.MESSAGE"}) {
           test_host::write_mail(dir / "MHS" / "IN" / name, kPostable);
         }
       },
       {"Nothing to Import...",
        "Passed over 2 files whose names are not DOS names: MAIL.MESSAGE, mail-0001.txt."},
       0,
       0},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    HostDir host;
    ASSERT_TRUE(host.ok());
    host.add_mail("M.MSG", kPostable);
    f.make(host.path());
    test_run::Result run = test_run::run(host.path());
    EXPECT_EQ(run.returned, f.processed);
    EXPECT_EQ(run.summary(), summary(f.processed, f.left));
    // The lines come in their order, each on a row of its own, before the summary.
    std::size_t row = 0;
    // row is not set back between the lines, so a line that stands above the one before it is not
    // found. Once a line is missing, row stays at the end and the lines after it fail too; the
    // first failure is the one to look at.
    for (const std::string& line : f.lines) {
      while (row < run.rows.size() && run.rows[row].rfind(line, 0) != 0) ++row;
      EXPECT_LT(row, run.rows.size()) << line;
    }
  }
}

TEST(Pelrix, FatalErrorIsExplainedOnStandardError) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("M.MSG", kPostable);
  // open_host() opens GALMSG.DAT as the last of the three host files and before the first mail
  // file is examined. The run therefore ends with two files open and M.MSG untouched.
  fs::remove(host.path() / "GALMSG.DAT");
  Program run = run_pelrix(host.path(), {});
  EXPECT_EQ(run.exit_code, 90);
  const std::string message = "BTRIEVE OPEN ERROR 12 ON FILE \"GALMSG.DAT\"";
  // Standard error adds the status in words and the full path to the message. CATASTRO.TXT and the
  // box on the screen have the bare message, so the explanation must not slip into those.
  EXPECT_EQ(run.err, message + " (status 12: file not found: " +
                         (host.path() / "GALMSG.DAT").string() + ")\n");
  const std::string log = testsupport::read_file(host.path() / "CATASTRO.TXT");
  EXPECT_TRUE(log.ends_with(" " + message + "\r\n")) << log;
  EXPECT_NE(run.out.find(message + "\n"), std::string::npos) << run.out;  // the box's text line
  EXPECT_TRUE(host.has_mail("M.MSG"));
}

// A host file cut off (a copy that ran out of room) is named so, not as an I/O error alone.
TEST(Pelrix, ACutOffHostFileIsSaidToBeCutOff) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("M.MSG", kPostable);
  const fs::path file = host.path() / "GALMSG.DAT";
  // Half the file keeps its beginning, so it is still there to be opened, but part of what it
  // should hold is gone. The check below starts at the status and leaves open which record manager
  // call reports it.
  fs::resize_file(file, fs::file_size(file) / 2);
  Program run = run_pelrix(host.path(), {});
  EXPECT_EQ(run.exit_code, 90);
  EXPECT_NE(run.err.find("(status 2: I/O error: " + file.string() + ": file cut off or damaged)\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(host.has_mail("M.MSG"));
}

// The run log: a line where each run starts and ends, one for each mail file, appended
// run after run; a run that a fatal error ends says so; a log renamed away (rotated)
// keeps its lines, and the next run starts a new one.
TEST(RunLog, EachRunAppendsItsLines) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", kPostable);
  host.add_mail("B.MSG", kUnposted);
  // 100036 bytes against the limit of 100000: the file is left in the first run and met again in
  // the second, so it has a line in both.
  host.add_mail("C.MSG", kPostable + std::string(100000, 'x'));
  test_run::run(host.path());
  host.add_mail("D.MSG", kPostable);
  test_run::run(host.path());
  const std::string log = testsupport::read_file(host.path() / "PELRIX.LOG");
  // Every line: the fixed clock's date and time, the process, the text.
  std::vector<std::string> texts;
  // Takes the log apart at its newlines; text after the last newline would not be counted. The
  // process number differs from run to run, so the prefix is checked up to its bracket and the
  // text is taken from behind the "]: ".
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    EXPECT_EQ(line.rfind("1993-06-15 10:20:30 pelrix[", 0), 0u) << line;
    texts.push_back(line.substr(line.find("]: ") + 3));
  }
  // Five lines from the first run (start, three files, end) and four from the second (start,
  // C.MSG, D.MSG, end). The second run's lines thus begin at index 5.
  ASSERT_EQ(texts.size(), 9u) << log;
  EXPECT_EQ(texts[0], "run started: inbound directory MHS\\IN\\, size limit 100000");
  EXPECT_EQ(texts[1], "MHS\\IN\\A.MSG: posted to /GENERAL as message 101 from JOE");
  EXPECT_EQ(texts[2], "MHS\\IN\\B.MSG: deleted unposted: no forum /ZZZ; no sender");
  EXPECT_EQ(texts[3], "MHS\\IN\\C.MSG: left: too big (100036 bytes; OUTBSZ is 100000)");
  // The end of this line holds the time the run took, which varies, so its beginning and its unit
  // are checked and not what lies between.
  EXPECT_EQ(texts[4].rfind("run ended: processed 2, left 1; ", 0), 0u) << texts[4];
  EXPECT_TRUE(texts[4].ends_with(" s")) << texts[4];
  EXPECT_EQ(texts[6], "MHS\\IN\\C.MSG: left: too big (100036 bytes; OUTBSZ is 100000)");
  EXPECT_EQ(texts[7], "MHS\\IN\\D.MSG: posted to /GENERAL as message 102 from JOE");

  fs::rename(host.path() / "PELRIX.LOG", host.path() / "PELRIX.LOG.1");
  // open_host() opens this file first, so the third run ends fatally after its start line and
  // before any line for a mail file.
  fs::remove(host.path() / "BBSVBL.DAT");
  EXPECT_EQ(test_run::run(host.path()).exit_code, 90);
  const std::string fatal = testsupport::read_file(host.path() / "PELRIX.LOG");
  EXPECT_NE(fatal.find("run started: "), std::string::npos) << fatal;
  EXPECT_TRUE(
      fatal.ends_with("]: run ended without its summary (a fatal error: see CATASTRO.TXT)\n"))
      << fatal;
  // Unchanged to the byte: the run after the renaming wrote to a new PELRIX.LOG and did not go on
  // in the renamed file.
  EXPECT_EQ(testsupport::read_file(host.path() / "PELRIX.LOG.1"), log);
}

TEST(Pelrix, FaultLinesAreInTheTranscript) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  test_host::write_options(host.path(), "MHS", "MHS\\IN", "0");
  host.add_mail("M.MSG", kPostable);
  Program run = run_pelrix(host.path(), {});
  EXPECT_EQ(run.exit_code, 0);
  // say() ends the fault with a newline and the walk's line begins with one, which makes a single
  // empty line between them. The fault is no fatal error: the exit status is 0 and standard error
  // stays empty.
  EXPECT_NE(run.out.find("\nOUTBSZ in BBSMAJOR.MSG is 0 or below: every mail file will be left.\n"
                         "\nProcessing MHS Mail...\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(ImportRun, FileThatCannotBeOpenedIsLeft) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  // The mail path is the pattern cut at its first "*": in a directory whose own name
  // holds one, it names a file that is not there.
  fs::create_directory(host.path() / "IN*BOX");
  test_host::write_mail(host.path() / "IN*BOX" / "M.MSG", kPostable);
  // The pattern becomes IN*BOX\*.* and the search finds M.MSG with it. Cut at the first "*", the
  // pattern leaves "IN", and with the file's name added the mail path is INM.MSG.
  test_host::write_options(host.path(), "MHS", "IN*BOX", "100000");
  test_run::Result run = test_run::run(host.path());
  EXPECT_NE(run.row_with("Could not open file: INM.MSG!"), "");
  EXPECT_EQ(run.summary(), summary(0, 1));
  EXPECT_EQ(run.returned, 0);
  EXPECT_TRUE(fs::exists(host.path() / "IN*BOX" / "M.MSG"));
}

TEST(ImportRun, InboundDirectoryWithItsOwnBackslash) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  // read_run_options() adds a backslash only where the last character is not one, so this becomes
  // mhs\in\*.* with no doubled separator. The small letters also have to find the directory
  // MHS\IN.
  test_host::write_options(host.path(), "MHS", "mhs\\in\\", "100000");
  host.add_mail("M.MSG", kPostable);
  EXPECT_EQ(test_run::run(host.path()).summary(), summary(1, 0));
  EXPECT_FALSE(host.has_mail("M.MSG"));
}

TEST(ImportRun, ExitStatusIsTheProcessedCount) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  for (int i = 0; i < 300; ++i) {
    host.add_mail("M" + std::to_string(1000 + i) + ".MSG", kUnposted);
  }
  // An address that does not begin with "/" leaves the file for the BBS. It is still there for the
  // second run, where it must not add to the count either.
  host.add_mail("LEFT.MSG", "To: {GENERAL}\r\n\r\n");
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.returned, 300);
  EXPECT_EQ(run.summary(), summary(300, 1));

  for (int i = 0; i < 300; ++i) {
    // The first run deleted all 300, so the same names can be made again for the built program.
    host.add_mail("M" + std::to_string(1000 + i) + ".MSG", kUnposted);
  }
  Program plain = run_pelrix(host.path(), {});
  // run_import() gives the low 16 bits of the count, so 300 comes back whole above. The system
  // keeps 8 bits of a process's exit status, and 300 - 256 = 44 is left.
  EXPECT_EQ(plain.exit_code, 300 % 256);                        // 44
  EXPECT_EQ(plain.out.find("Mail files:"), std::string::npos);  // no progress in plain output
}

TEST(ImportRun, MissingVariablesRecordEndsTheRunFatally) {
  testsupport::TempDir temp("pelrix_novbl_");
  ASSERT_FALSE(temp.path().empty());
  const fs::path& dir = temp.path();
  // The last argument makes the host without its variables record. All three files open, and the
  // read that ends open_host() fails with status 4, key not found.
  ASSERT_TRUE(test_host::create_host(dir, 100, 7, true));
  test_host::write_options(dir, "MHS", "IN", "100000");
  fs::create_directory(dir / "IN");
  test_host::write_mail(dir / "IN" / "M.MSG", kPostable);
  test_run::Result run = test_run::run(dir);
  EXPECT_EQ(run.exit_code, 90);
  // -1 stands for a run that did not come back from run_import(), as opposed to one that returned
  // a count of 0.
  EXPECT_EQ(run.returned, -1);
  EXPECT_TRUE(fs::exists(dir / "IN" / "M.MSG"));
  EXPECT_NE(testsupport::read_file(dir / "CATASTRO.TXT")
                .find("BTRIEVE GET ERROR 4 ON FILE \"BBSVBL.DAT\""),
            std::string::npos);
}

TEST(ImportRun, SecondRunOnTheSameHostDoesNothing) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("M.MSG", kPostable);
  int fd = ::open(host.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // flock() locks belong to the open file description, so this one stands against a run that opens
  // the directory for itself, even in the same process.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as a run in progress holds it
  std::set<std::string> before = listing(host.path());
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.returned, 0);
  EXPECT_NE(run.row_with("Another PELRIX run is working in this host directory"), "");
  // A busy lock returns before the options are read and before finish(), so there is no summary,
  // and the status of 0 does not make it look like a failure.
  EXPECT_EQ(run.row_with("Processed "), "");
  EXPECT_EQ(run.record_manager_calls, 0);
  // Nothing changes but the run log, which says so.
  const auto without_log = [&] {
    std::set<std::string> now = listing(host.path());
    for (auto it = now.begin(); it != now.end();) {
      // erase() gives the entry after the one removed, so the loop must not step on by itself in
      // that case. The log is opened before the lock is tried, which is why it appears even in a
      // run that does nothing.
      it = it->find("PELRIX.LOG") != std::string::npos ? now.erase(it) : std::next(it);
    }
    return now;
  };
  EXPECT_EQ(without_log(), before);
  EXPECT_EQ(run_pelrix(host.path(), {}).exit_code, 0);
  EXPECT_EQ(without_log(), before);
  EXPECT_NE(testsupport::read_file(host.path() / "PELRIX.LOG")
                .find("another PELRIX run is working in this host directory: nothing done\n"),
            std::string::npos);

  ::close(fd);  // the lock goes with its holder
  EXPECT_EQ(test_run::run(host.path()).summary(), summary(1, 0));
}

TEST(Pelrix, HelpVersionAndBadArgumentsTouchNothing) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("M.MSG", kPostable);
  std::set<std::string> before = listing(host.path());

  Program help = run_pelrix(host.path(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // The beginning and the end of the help are fixed here; the text between them may change without
  // touching this test.
  EXPECT_EQ(help.out.rfind("usage: pelrix [--check | --help | --version]\n\nImports", 0), 0u)
      << help.out;
  EXPECT_TRUE(help.out.ends_with("exit status 0 when nothing is wrong, 1 else\n")) << help.out;
  EXPECT_EQ(help.err, "");

  Program version = run_pelrix(host.path(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "PELRIX Version 3.00, MHS importer\n");

  // What is wrong comes first, then the usage line.
  struct Bad {
    std::vector<std::string> args;
    std::string line;
  } bad_cases[] = {
      {{"-n"}, "pelrix: unknown option -n"},
      {{"--bogus"}, "pelrix: unknown option --bogus"},
      {{"extra"}, "pelrix: unexpected argument extra"},
      {{"--help", "x"}, "pelrix: unexpected argument x"},
      {{"--check", "--check"}, "pelrix: unexpected argument --check"},
  };
  for (const Bad& c : bad_cases) {
    Program bad = run_pelrix(host.path(), c.args);
    // Status 2 sets a wrong call apart from a fatal run's 90. Standard output stays empty, as the
    // complaint and the usage line both go to standard error.
    EXPECT_EQ(bad.exit_code, 2) << c.line;
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, c.line + "\nusage: pelrix [--check | --help | --version]\n");
  }
  // Compared without leaving out the run log: none of these calls may get as far as opening it,
  // let alone change the mail or the host files.
  EXPECT_EQ(listing(host.path()), before);
}

}  // namespace

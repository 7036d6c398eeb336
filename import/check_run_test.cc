// pelrix --check: what a run would do with each mail file and each claim, the problems a
// run would meet, and that the check changes nothing at all, not even a hot journal.
#include "import/check_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/claims.h"
#include "import/host_records.h"
#include "platform/dir_changes.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"
#include "testsupport/host_files.h"
#include "testsupport/hot_journal.h"
#include "testsupport/import_run_fixture.h"

namespace fs = std::filesystem;

namespace {

using test_host::HostDir;

// 36 bytes long: 16 for the To: line, 11 for From:, 2 for the blank line and 7 for the text. The
// size in the too-big case below depends on it.
const std::string kPostable = "To: {/GENERAL}\r\nFrom: JOE\r\n\r\nHello\r\n";

struct Check {
  int status = -1;
  std::string out;
  // The line break ties the match to the end of a report line, not to its start, so an expected
  // text may also be the tail of a longer line.
  bool has(const std::string& line) const { return out.find(line + "\n") != std::string::npos; }
};

// run_check in a child process in dir (so that the seams of the test reach it), its
// report read back from standard output.
Check check(const fs::path& dir) {
  // Put beside the host directory, not in it, so the report itself does not show up when the
  // directory's bytes are compared.
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".check");
  // Output still buffered here would be copied into the child and written a second time, into the
  // report.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 120 marks a failed setup, apart from the 0 and 1 that run_check gives.
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    const int status = run_check();
    // _exit does not flush stdio, so without this the buffered report would be lost.
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Check result;
  // A child killed by a signal gives 128 plus its number, for example 134 for signal 6, so a crash
  // cannot pass for a status of 0 or 1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = testsupport::read_file(out);
  fs::remove(out);
  return result;
}

// Pads the text with zeros to the fixed record length. The text must not be longer than
// kClaimRecordLength, as the copy does not check it.
std::vector<std::uint8_t> claim_record(const std::string& text) {
  std::vector<std::uint8_t> record(kClaimRecordLength, 0);
  std::memcpy(record.data(), text.data(), text.size());
  return record;
}

// A gateway record whose sender fills its field (records of zeros take no room on disk).
std::vector<std::uint8_t> gateway_record(std::uint32_t number) {
  std::vector<std::uint8_t> record(host::kGatewayLength, 0);
  host::put_le32(record.data(), host::kGwNumber, number);
  // The letters depend on the record number, so neighbouring records differ: number 5000 starts
  // with 'i', since 5000 % 26 is 8. The last byte of the field stays zero and ends the text.
  for (int i = 0; i < host::kGwSenderWidth - 1; ++i)
    record[static_cast<std::size_t>(host::kGwSender + i)] =
        static_cast<std::uint8_t>('a' + (number + static_cast<std::uint32_t>(i)) % 26);
  return record;
}

class CheckRun : public testing::Test {
 protected:
  // The refusal is global to the process. Clearing it here also covers a test that an ASSERT ended
  // early, which would otherwise pass it on to the next one.
  void TearDown() override { platform::set_change_refusal(nullptr); }
};

TEST_F(CheckRun, SaysWhatARunWouldDoWithEachFileAndChangesNothing) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", kPostable);
  host.add_mail("B.MSG", "To: {/ZZZ}\r\nFrom: BOB\r\n\r\n");
  host.add_mail("C.MSG", "To: {/GENERAL}\r\nFrom: CAROL\r\nAttachment: X.ZIP\r\n\r\n");
  // 36 + 100000 = 100036 bytes, just over the limit of 100000 that this host's OUTBSZ sets.
  host.add_mail("D.MSG", kPostable + std::string(100000, 'x'));
  // Its change time is now, so the check has to look at it within 2 seconds for the expected
  // verdict.
  test_host::write_text(host.inbound() / "E.MSG", kPostable);  // still being written
  const auto before = testsupport::directory_bytes(host.path());
  Check c = check(host.path());
  // Files that would be left or deleted unposted are ordinary results, not problems, so the status
  // is still 0.
  EXPECT_EQ(c.status, 0) << c.out;
  for (const char* line : {
           "Run lock: no run is working here",
           "GALMS.MSG: GTWNME {MHS}, INMSG {MHS\\IN}",
           "BBSMAJOR.MSG: OUTBSZ {100000}, a size limit of 100000 bytes",
           "BBSVBL.DAT: last message number 100, message counter 7",
           "GALMSG.DAT: 2 messages, the highest number 2",
           "Claims: none",
           "Mail files in MHS\\IN\\: 5; what a run would do now:",
           "  A.MSG: post to /GENERAL from JOE",
           "  B.MSG: delete unposted: no forum /ZZZ; from BOB",
           "  C.MSG: leave: attachment; from CAROL",
           "  D.MSG: leave: too big (100036 bytes; OUTBSZ is 100000)",
           "  E.MSG: leave: still being written (changed in the last 2 seconds)",
           "That is 1 to post, 1 to delete unposted and 3 to leave.",
           "No problems: a run would find nothing wrong.",
       }) {
    EXPECT_TRUE(c.has(line)) << line << "\n" << c.out;
  }
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host.path())), "");
}

// What an interrupted run leaves (claims with and without records, a claim no run here
// made, a hot journal, a dead connection's mark, a headless journal) is reported with
// what a run would do, and left exactly as it is; the run then does just that.
TEST_F(CheckRun, ReportsAnInterruptedRunAndLeavesItForTheRun) {
  // 100 is the last message number and 7 the message counter of the variables record.
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  host.add_mail("Z.MSG", kPostable);
  // This run also posts Z.MSG, which accounts for the first of the gateway records counted at the
  // end.
  ASSERT_EQ(test_run::run(host.path()).returned, 1);  // makes PELCLAIM.DAT
  {
    // The block closes the engine and the file before the check opens the same file.
    recman::Engine engine;
    test_host::HostFile claims(engine, (host.path() / kClaimsFile).string());
    // The claims file holds three kinds of record: a run with its mail directory, a single claim
    // by its whole path, and a batch. This one makes r00c0ffee a known run; r12345678 gets none,
    // so its claim counts as foreign.
    ASSERT_EQ(claims.insert(claim_record(".pelrix-run.r00c0ffee MHS\\IN\\")), 0);
    ASSERT_EQ(claims.insert(claim_record("MHS\\IN\\.pelrix-claim.r00c0ffee.A.MSG")), 0);
    ASSERT_EQ(claims.insert(claim_record(".pelrix-batch.r00c0ffee.b00000001")), 0);
  }
  // Claims that carry their batch's tag: of the batch recorded, and of one never committed.
  host.add_mail(".pelrix-claim.r00c0ffee.b00000001.E.MSG", kPostable);
  // Batch b00000002 has no record, so this claim is to be given back, while the one before it
  // belongs to the recorded b00000001.
  host.add_mail(".pelrix-claim.r00c0ffee.b00000002.F.MSG", kPostable);
  // Without a batch tag a claim is judged by its own record: A.MSG has one above, B.MSG has none.
  host.add_mail(".pelrix-claim.r00c0ffee.A.MSG", kPostable);  // its batch committed
  host.add_mail(".pelrix-claim.r00c0ffee.B.MSG", kPostable);  // its batch did not
  host.add_mail(".pelrix-claim.r12345678.C.MSG", kPostable);  // no run here made it
  host.add_mail("D.MSG", kPostable);
  // The journal is put on the gateway file because the mail is still examined without it; on the
  // message file it would stop the look at D.MSG.
  ASSERT_TRUE(testsupport::make_hot_journal((host.path() / "GALMHS.DAT").string(), [](int i) {
    std::vector<std::uint8_t> r = gateway_record(static_cast<std::uint32_t>(5000 + i));
    return std::string(r.begin(), r.end());
  }));
  test_host::write_text(host.path() / ".recman-AbC123", "");
  // This journal must not keep BBSVBL.DAT from being read: the two problems expected below are the
  // foreign claim and the journal of GALMHS.DAT.
  test_host::write_text(host.path() / "BBSVBL.DAT-journal", std::string(512, '\0'));
  // Taken after all the leftovers are in place, so the comparison also shows whether the check
  // removed or rolled back one of them.
  const auto before = testsupport::directory_bytes(host.path());

  Check c = check(host.path());
  EXPECT_EQ(c.status, 1) << c.out;
  for (const std::string line : {
           "claim MHS\\IN\\.pelrix-claim.r00c0ffee.A.MSG: its batch committed; a run deletes it",
           "claim MHS\\IN\\.pelrix-claim.r00c0ffee.b00000001.E.MSG: its batch committed; a run "
           "deletes it",
           "claim MHS\\IN\\.pelrix-claim.r00c0ffee.b00000002.F.MSG: of an interrupted run whose "
           "batch never committed; a run gives it back as MHS\\IN\\F.MSG and imports it",
           "claim MHS\\IN\\.pelrix-claim.r00c0ffee.B.MSG: of an interrupted run whose batch never "
           "committed; a run gives it back as MHS\\IN\\B.MSG and imports it",
           "PROBLEM: claim MHS\\IN\\.pelrix-claim.r12345678.C.MSG: no run here made it; a run "
           "leaves "
           "it alone",
           "PROBLEM: GALMHS.DAT has a journal of a write that was cut off beside it "
           "(GALMHS.DAT-journal); a run rolls it back first. It is not read here: run pelrix or "
           "recman check GALMHS.DAT, then check again",
           "  D.MSG: post to /GENERAL from JOE",
           "2 problems.",
       }) {
    EXPECT_TRUE(c.has(line)) << line << "\n" << c.out;
  }
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host.path())), "");

  // A real run on the same directory now has to do what the report announced.
  test_run::Result run = test_run::run(host.path());
  // Finished are A and E, whose batches committed; given back are B and F.
  EXPECT_NE(run.row_with("Interrupted run: 2 claimed mail files finished, 2 given back."), "");
  // The three are B and F, imported under their old names, and D, which was waiting as ordinary
  // mail.
  EXPECT_EQ(run.summary(), "Processed 3 Messages, left 0 for the BBS to process...");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host.inbound()))
    names.push_back(e.path().filename().string());
  // The foreign claim is all that is left: the run deleted the committed claims and took in the
  // rest.
  EXPECT_EQ(names, std::vector<std::string>{".pelrix-claim.r12345678.C.MSG"});
  EXPECT_FALSE(fs::exists(host.path() / "GALMHS.DAT-journal"));
  EXPECT_EQ(host.gateways().size(), 4u);  // Z, B, F and D: the dead transaction's are gone
}

TEST_F(CheckRun, AJournalOnTheMessageBaseKeepsTheMailFromBeingLookedUp) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", kPostable);
  // A message file that cannot be opened makes check_host_files give false, so run_check prints
  // its closing remark in place of the mail list.
  ASSERT_TRUE(testsupport::make_hot_journal((host.path() / "GALMSG.DAT").string(), [](int i) {
    std::vector<std::uint8_t> r =
        test_host::message_record(static_cast<std::uint32_t>(1000 + i), "/HOT");
    return std::string(r.begin(), r.end()) + std::string(800, 'h');
  }));
  const auto before = testsupport::directory_bytes(host.path());
  Check c = check(host.path());
  EXPECT_EQ(c.status, 1);
  EXPECT_TRUE(c.has("The mail files are not looked at: their forums cannot be looked up."))
      << c.out;
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host.path())), "");
}

TEST_F(CheckRun, NamesEveryProblemARunWouldMeet) {
  struct Case {
    const char* what;
    std::function<void(const HostDir&)> make;
    std::string line;
  };
  // Each case spoils one thing on a fresh host that would otherwise pass, and names the line the
  // report must then hold.
  const Case cases[] = {
      {"OUTBSZ of 0",
       [](const HostDir& h) { test_host::write_options(h.path(), "MHS", "MHS\\IN", "0"); },
       "PROBLEM: OUTBSZ in BBSMAJOR.MSG is 0 or below: every mail file will be left."},
      {"INMSG not set",
       [](const HostDir& h) { test_host::write_options(h.path(), "MHS", "", "9"); },
       "PROBLEM: INMSG in GALMS.MSG is not set: a run stops with a fatal error"},
      {"INMSG names nothing",
       [](const HostDir& h) { test_host::write_options(h.path(), "MHS", "MHS\\OUT", "9"); },
       "PROBLEM: INMSG in GALMS.MSG names no directory: MHS\\OUT"},
      {"no variables record",
       [](const HostDir& h) {
         // The file is made again with the right layout but no record: it opens, and the failure
         // comes at the read of the record.
         fs::remove(h.path() / "BBSVBL.DAT");
         recman::Engine engine;
         testsupport::create_host_file(
             engine, (h.path() / "BBSVBL.DAT").string(),
             testsupport::host_file_spec(host::kVariablesLength, 0, 1, host::kVariablesKeys, 1));
       },
       "PROBLEM: BBSVBL.DAT has no variables record \"key\": a run stops with BTRIEVE GET ERROR "
       "4"},
      {"counter below the highest message",
       [](const HostDir& h) {
         recman::Engine engine;
         test_host::HostFile messages(engine, (h.path() / "GALMSG.DAT").string());
         // Message 500 lies above the counter of 100 that the host was made with.
         messages.insert(test_host::message_record(500, "/GENERAL"));
       },
       "PROBLEM: the last message number in BBSVBL.DAT (100) is below the highest message in "
       "GALMSG.DAT (500): posting stops with BTRIEVE INSERT ERROR 5"},
      {"a host file missing", [](const HostDir& h) { fs::remove(h.path() / "GALMHS.DAT"); },
       "PROBLEM: GALMHS.DAT is not there: a run stops with BTRIEVE OPEN ERROR 12"},
      {"inbound directory read-only",
       [](const HostDir&) {
         // Refuses just the probe name in the inbound directory, so the host's own directory still
         // passes. The forked child inherits the setting.
         platform::set_change_refusal([](const char* dos_name) {
           return std::strcmp(dos_name, "MHS\\IN\\.pelrix-probe") == 0;
         });
       },
       "PROBLEM: The inbound mail directory MHS\\IN cannot be written (Permission denied): a run "
       "stops before it claims a mail file"},
      {"a long name", [](const HostDir& h) { h.add_mail("a long name.txt", kPostable); },
       "PROBLEM: Passed over 1 files whose names are not DOS names: a long name.txt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host(100, 7);
    ASSERT_TRUE(host.ok());
    host.add_mail("A.MSG", kPostable);
    c.make(host);
    // Taken after the case has spoiled the host, so that change is not blamed on the check.
    const auto before = testsupport::directory_bytes(host.path());
    Check result = check(host.path());
    // Cleared within the loop, since TearDown runs after the last case and the next host must be
    // set up without the refusal.
    platform::set_change_refusal(nullptr);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.has(c.line)) << result.out;
    EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host.path())), "");
  }
}

// The check takes no lock: a run that holds it is named, and keeps it.
TEST_F(CheckRun, ARunHoldingTheLockIsReported) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  // The lock is taken on the host directory itself, by the test process. The check runs in a
  // child, so the number it must report is that of the parent.
  int fd = ::open(host.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Check c = check(host.path());
  EXPECT_TRUE(c.has("Run lock: a run is working here now (process " + std::to_string(::getpid()) +
                    "); what follows may change under it"))
      << c.out;
  // A held lock is reported as a plain line and does not count as a problem.
  EXPECT_EQ(c.status, 0);
  ::close(fd);
}

}  // namespace

namespace {

// On a host whose files are in the common SQLite layout the check reads the FILE.db
// beside each name, finds the forum whatever the letter case of the To: line (as a run
// does), names the .db a run could not write, and changes nothing.
TEST_F(CheckRun, ReadsAHostOfTheCommonLayout) {
  struct Case {
    const char* what;
    std::function<void(const HostDir&)> make;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"as it is",
       [](const HostDir&) {},
       0,
       {"BBSVBL.DAT: last message number 100, message counter 7",
        "GALMSG.DAT: 2 messages, the highest number 2", "GALMHS.DAT: 0 gateway records",
        "  A.MSG: post to /GENERAL from JOE", "  B.MSG: post to /SYSOPS from BOB",
        "  C.MSG: delete unposted: no forum /ZZZ; from CAROL",
        "No problems: a run would find nothing wrong."}},
      {"GALMSG.db cannot be written",
       [](const HostDir&) {
         // Just the .db file is refused, so the problem must show the host's name for the file
         // together with the one really used.
         platform::set_change_refusal(
             [](const char* name) { return std::strcmp(name, "GALMSG.db") == 0; });
       },
       1,
       {"PROBLEM: GALMSG.DAT (GALMSG.db) cannot be written (Permission denied): a run stops "
        "when it opens it"}},
      {"GALMHS.db missing",
       [](const HostDir& h) { fs::remove(h.path() / "GALMHS.db"); },
       1,
       {"PROBLEM: GALMHS.DAT is not there: a run stops with BTRIEVE OPEN ERROR 12"}},
      {"two candidates for GALMSG.DAT",
       [](const HostDir& h) { fs::copy_file(h.path() / "GALMSG.db", h.path() / "galmsg.DB"); },
       1,
       {"PROBLEM: GALMSG.DAT cannot be opened: status "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host(100, 7, test_host::Layout::common);
    ASSERT_TRUE(host.ok());
    // The To: line is in lower case, while the report must name the forum as the message base
    // spells it, /GENERAL; the next file does the same with /SYSOPS.
    host.add_mail("A.MSG", "To: {/general}\r\nFrom: JOE\r\n\r\nHello\r\n");
    host.add_mail("B.MSG", "To: {/Sysops}\r\nFrom: BOB\r\n\r\nHello\r\n");
    host.add_mail("C.MSG", "To: {/ZZZ}\r\nFrom: CAROL\r\n\r\nHello\r\n");
    c.make(host);
    const auto before = testsupport::directory_bytes(host.path());
    Check result = check(host.path());
    platform::set_change_refusal(nullptr);
    EXPECT_EQ(result.status, c.status) << result.out;
    for (const std::string& line : c.lines) {
      // An expected line that ends in a space is compared as the beginning of a report line, so
      // the status number and reason after it stay open. The others must match up to the line's
      // end.
      const bool prefix = line.ends_with(' ');
      EXPECT_TRUE(prefix ? result.out.find("\n" + line) != std::string::npos : result.has(line))
          << line << "\n"
          << result.out;
    }
    EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host.path())), "");
  }
}

}  // namespace

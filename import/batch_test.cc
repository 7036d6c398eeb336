// Claims and batches through whole runs: a file that cannot be claimed, the bounds of a
// batch, and the start-up recovery of the claims an interrupted run left.
#include "import/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "import/claims.h"
#include "import/host_records.h"
#include "platform/dir_changes.h"
#include "platform/record_manager.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"
#include "testsupport/import_run_fixture.h"
#include "util/dir_search.h"

namespace fs = std::filesystem;

namespace {

using test_host::HostDir;
using test_host::Record;

std::string mail(const char* destination, const char* from) {
  return std::string("To: {") + destination + "}\r\nFrom: " + from + "\r\n\r\nText of " + from +
         "\r\n";
}

std::string summary(int processed, int left) {
  return "Processed " + std::to_string(processed) + " Messages, left " + std::to_string(left) +
         " for the BBS to process...";
}

// The from-user of every message posted by the runs (numbers above 100), by number.
std::vector<std::string> posted(const HostDir& host) {
  std::vector<std::string> senders;
  for (const Record& r : host.messages()) {
    if (r.number() > 100) senders.push_back(std::to_string(r.number()) + " " + r.text(34));
  }
  return senders;
}

// The run's lines below the banner (whose rows all hold box characters), trimmed, the
// blank ones left out: all it said.
std::vector<std::string> text_lines(const test_run::Result& run) {
  std::vector<std::string> lines;
  for (const std::string& row : run.rows) {
    std::size_t end = row.find_last_not_of(' ');
    if (end == std::string::npos) continue;
    if (std::any_of(row.begin(), row.end(), [](char c) { return (c & 0x80) != 0; })) continue;
    lines.push_back(row.substr(0, end + 1));
  }
  return lines;
}

// Names in the inbound directory, claims among them.
std::vector<std::string> inbound_names(const HostDir& host) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host.inbound())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The seam's choice: a DOS name that ends in the text.
const char* g_refused = "";
bool refuse_named(const char* dos_name) {
  std::size_t n = std::strlen(dos_name), m = std::strlen(g_refused);
  return m > 0 && n >= m && std::strcmp(dos_name + n - m, g_refused) == 0;
}

// Begin Transactions of the run, counted in memory that the run's child process shares
// with the test.
int* g_begins = nullptr;
void count_begins(const platform::BtrieveParams& params) {
  if (params.operation == recman::kBeginTransaction) ++*g_begins;
}

class Batches : public testing::Test {
 protected:
  void TearDown() override {
    platform::set_change_refusal(nullptr);
    platform::set_record_manager_observer(nullptr);
    batch_set_limits(kBatchFiles, kBatchMillis);
    dir_search_set_window(0);
  }
};

TEST_F(Batches, FileThatCannotBeClaimedIsLeftUnposted) {
  struct Case {
    const char* what;
    std::string refused;  // B.MSG's content
    int processed;
  } cases[] = {
      {"to be posted", mail("/SYSOPS", "BEE"), 2},
      {"to be deleted unposted", mail("/ZZZ", "BEE"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host;
    ASSERT_TRUE(host.ok());
    host.add_mail("A.MSG", mail("/GENERAL", "AY"));
    host.add_mail("B.MSG", c.refused);
    host.add_mail("C.MSG", mail("/GENERAL", "SEE"));
    g_refused = "IN\\B.MSG";  // the rename of B.MSG to its claim name fails
    platform::set_change_refusal(refuse_named);
    test_run::Result run = test_run::run(host.path());
    platform::set_change_refusal(nullptr);

    EXPECT_NE(run.row_with("Could not claim file: MHS\\IN\\B.MSG! (Permission denied)"), "");
    EXPECT_EQ(run.summary(), summary(c.processed, 1));
    EXPECT_EQ(run.returned, c.processed);
    EXPECT_EQ(inbound_names(host), std::vector<std::string>{"B.MSG"});
    EXPECT_EQ(testsupport::read_file(host.inbound() / "B.MSG"), c.refused);
    EXPECT_EQ(posted(host), (std::vector<std::string>{"101 AY", "102 SEE"}));
    EXPECT_TRUE(host.records(kClaimsFile).empty());
  }
}

TEST_F(Batches, BatchesAreBoundedByFilesAndByTime) {
  struct Case {
    const char* what;
    int files;
    std::uint32_t millis;
    int begins;              // the run's record, the batches, then the one that removes the records
    std::size_t window = 0;  // names the search reads at a time (0: its default)
  } cases[] = {
      {"one batch", kBatchFiles, kBatchMillis, 3},
      {"two files a batch", 2, kBatchMillis, 5},  // A B, C D, E
      {"no time", kBatchFiles, 0, 7},             // every file its own batch
      // The search reads the directory again while claims and deletions change it.
      {"two files a batch, the names read two at a time", 2, kBatchMillis, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host(100, 7);
    ASSERT_TRUE(host.ok());
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      host.add_mail(std::string(name) + ".MSG", mail("/GENERAL", name));
    }
    host.add_mail("F.MSG", "To: {GENERAL}\r\n\r\n");  // left: neither claimed nor batched
    batch_set_limits(c.files, c.millis);
    dir_search_set_window(c.window);
    void* shared =
        ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    g_begins = static_cast<int*>(shared);
    *g_begins = 0;
    platform::set_record_manager_observer(count_begins);
    test_run::Result run = test_run::run(host.path());
    platform::set_record_manager_observer(nullptr);
    dir_search_set_window(0);

    EXPECT_EQ(run.summary(), summary(5, 1));
    EXPECT_EQ(inbound_names(host), std::vector<std::string>{"F.MSG"});
    EXPECT_EQ(posted(host),
              (std::vector<std::string>{"101 A", "102 B", "103 C", "104 D", "105 E"}));
    Record v = host.variables();
    EXPECT_EQ(host::get_le32(v.bytes.data(), host::kVblLastMessage), 105u);
    EXPECT_EQ(host::get_le16(v.bytes.data(), host::kVblMessageCount), 12);
    EXPECT_TRUE(host.records(kClaimsFile).empty());
    EXPECT_EQ(*g_begins, c.begins);
    ::munmap(shared, sizeof(int));
  }
}

TEST_F(Batches, RecoveryFinishesCommittedClaimsAndGivesTheOthersBack) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  {
    // Another program's message 102, posted without advancing the counter: the run's
    // second batch cannot post its message under that number.
    recman::Engine engine;
    test_host::HostFile messages(engine, (host.path() / "GALMSG.DAT").string());
    ASSERT_EQ(messages.insert(test_host::message_record(102, "/GENERAL")), 0);
  }
  host.add_mail("B.MSG", mail("/GENERAL", "BEE"));
  host.add_mail("C.MSG", mail("/SYSOPS", "SEE"));
  batch_set_limits(1, kBatchMillis);
  g_refused = ".B.MSG";  // B's batch commits, but its claim is not deleted
  platform::set_change_refusal(refuse_named);
  test_run::Result first = test_run::run(host.path());
  platform::set_change_refusal(nullptr);
  batch_set_limits(kBatchFiles, kBatchMillis);

  EXPECT_EQ(first.exit_code, 90);
  EXPECT_NE(testsupport::read_file(host.path() / "CATASTRO.TXT")
                .find("BTRIEVE INSERT ERROR 5 ON FILE \"GALMSG.DAT\""),
            std::string::npos);
  const std::vector<std::string> names = inbound_names(host);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(claimed_name(names[0].c_str()), "B.MSG");
  EXPECT_STREQ(claimed_name(names[1].c_str()), "C.MSG");
  const std::string mark = claim_mark(names[0].c_str());
  EXPECT_EQ(claim_mark(names[1].c_str()), mark);  // the run's mark, in both
  EXPECT_EQ(posted(host), (std::vector<std::string>{"101 BEE", "102 "}));
  // Each claim carries its batch's tag.
  EXPECT_EQ(claim_batch(names[0].c_str()), "b00000001");
  EXPECT_EQ(claim_batch(names[1].c_str()), "b00000002");
  // The run's record and the record of B's batch: C's batch never committed.
  std::vector<Record> claims = host.records(kClaimsFile);
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims[0].text(0), ".pelrix-batch." + mark + ".b00000001");
  EXPECT_EQ(claims[0].bytes.size(), kClaimRecordLength);
  EXPECT_EQ(claims[1].text(0), ".pelrix-run." + mark + " MHS\\IN\\");

  {
    recman::Engine engine;
    test_host::HostFile variables(engine, (host.path() / "BBSVBL.DAT").string());
    std::vector<std::uint8_t> data;
    ASSERT_EQ(variables.get_equal(data, "key"), 0);
    ASSERT_EQ(variables.update(test_host::variables_record(102, 8)), 0);
  }
  test_run::Result second = test_run::run(host.path());
  EXPECT_EQ(text_lines(second),
            (std::vector<std::string>{
                "Interrupted run: 1 claimed mail files finished, 1 given back.",
                "Processing MHS Mail...", summary(1, 0)}));  // C, given back, then posted
  EXPECT_TRUE(inbound_names(host).empty());
  EXPECT_EQ(posted(host), (std::vector<std::string>{"101 BEE", "102 ", "103 SEE"}));
  EXPECT_TRUE(host.records(kClaimsFile).empty());
}

// Claim names that no run here made, in either form, are left alone and said each run;
// a new mail file of the same name is claimed and posted all the same.
TEST_F(Batches, ClaimNamesOfNoRunHereAreLeftAloneAndStallNothing) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  host.add_mail("M.MSG", mail("/GENERAL", "NEW"));
  const std::vector<std::string> foreign = {".pelrix-claim.M.MSG", ".pelrix-claim.r0badf00d.M.MSG"};
  for (const std::string& name : foreign) host.add_mail(name, mail("/GENERAL", "OLD"));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));  // the second with PELCLAIM.DAT there
    test_run::Result run = test_run::run(host.path());
    EXPECT_EQ(run.summary(), summary(round == 1 ? 1 : 0, 0));
    for (const std::string& name : foreign) {
      EXPECT_NE(run.row_with("No run here made this claim, left as it is: MHS\\IN\\" + name), "")
          << name;
    }
    EXPECT_EQ(run.row_with("Interrupted run"), "");
    EXPECT_EQ(inbound_names(host), foreign);
    EXPECT_EQ(posted(host), std::vector<std::string>{"101 NEW"});
    EXPECT_TRUE(host.records(kClaimsFile).empty());
  }
}

// An interrupted run's claim whose name a new file took meanwhile: the new file is posted
// under a claim of its own, the old claim waits, and a later run gives it back.
TEST_F(Batches, AClaimThatCannotGetItsNameBackStallsNoName) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  {
    // Another program's message 101: the run's first post fails, C's claim never commits.
    recman::Engine engine;
    test_host::HostFile messages(engine, (host.path() / "GALMSG.DAT").string());
    ASSERT_EQ(messages.insert(test_host::message_record(101, "/GENERAL")), 0);
  }
  host.add_mail("C.MSG", mail("/GENERAL", "FIRST"));
  ASSERT_EQ(test_run::run(host.path()).exit_code, 90);
  {
    recman::Engine engine;
    test_host::HostFile variables(engine, (host.path() / "BBSVBL.DAT").string());
    std::vector<std::uint8_t> data;
    ASSERT_EQ(variables.get_equal(data, "key"), 0);
    ASSERT_EQ(variables.update(test_host::variables_record(101, 8)), 0);
  }
  const std::vector<std::string> left = inbound_names(host);
  ASSERT_EQ(left.size(), 1u);
  host.add_mail("C.MSG", mail("/GENERAL", "SECOND"));

  test_run::Result second = test_run::run(host.path());
  EXPECT_NE(second.row_with("Could not give back file: MHS\\IN\\C.MSG! (File exists)"), "");
  EXPECT_EQ(second.summary(), summary(1, 0));
  EXPECT_EQ(inbound_names(host), left);
  EXPECT_EQ(posted(host), (std::vector<std::string>{"101 ", "102 SECOND"}));

  test_run::Result third = test_run::run(host.path());
  EXPECT_NE(third.row_with("Interrupted run: 0 claimed mail files finished, 1 given back."), "");
  EXPECT_EQ(third.summary(), summary(1, 0));
  EXPECT_TRUE(inbound_names(host).empty());
  EXPECT_EQ(posted(host), (std::vector<std::string>{"101 ", "102 SECOND", "103 FIRST"}));
  EXPECT_TRUE(host.records(kClaimsFile).empty());
}

// A committed claim is finished whichever way INMSG names its directory since: said once,
// never given back and never said to be beyond giving back.
TEST_F(Batches, ACommittedClaimIsFinishedHoweverTheDirectoryIsSpelt) {
  for (const char* spelling : {"MHS\\IN", "MHS/IN/", "mhs\\in", ".\\MHS\\..\\MHS\\IN"}) {
    SCOPED_TRACE(spelling);
    HostDir host(100, 7);
    ASSERT_TRUE(host.ok());
    test_host::write_options(host.path(), "MHS", "mhs\\in", "100000");
    host.add_mail("B.MSG", mail("/GENERAL", "BEE"));
    g_refused = ".B.MSG";  // B's batch commits, but its claim is not deleted
    platform::set_change_refusal(refuse_named);
    EXPECT_EQ(test_run::run(host.path()).summary(), summary(1, 0));
    platform::set_change_refusal(nullptr);
    ASSERT_EQ(inbound_names(host).size(), 1u);

    test_host::write_options(host.path(), "MHS", spelling, "100000");
    test_run::Result run = test_run::run(host.path());
    EXPECT_EQ(text_lines(run), (std::vector<std::string>{
                                   "Interrupted run: 1 claimed mail files finished, 0 given back.",
                                   "Nothing to Import...", summary(0, 0)}));
    EXPECT_TRUE(inbound_names(host).empty());
    EXPECT_EQ(posted(host), std::vector<std::string>{"101 BEE"});
    EXPECT_TRUE(host.records(kClaimsFile).empty());
  }
}

TEST_F(Batches, SigtermCommitsTheOpenBatchBeforeTheSummary) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    std::string from = "U" + std::to_string(i);
    host.add_mail("M" + std::to_string(1000 + i) + ".MSG", mail("/GENERAL", from.c_str()));
  }
  fs::path out = host.path() / "pelrix.out";
  int keyboard[2];
  ASSERT_EQ(::pipe(keyboard), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || ::chdir(host.path().c_str()) != 0) ::_exit(127);
    ::dup2(keyboard[0], 0);
    ::dup2(out_fd, 1);
    ::execl(PELRIX_BINARY_DIR "/import/pelrix", "pelrix", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Well into the walk: a batch is open, others have committed.
  while (testsupport::read_file(out).find("Processing MHS Mail") == std::string::npos) {
    ASSERT_NE(::waitpid(child, nullptr, WNOHANG), child) << "pelrix ended early";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(keyboard[0]);
  ::close(keyboard[1]);

  std::string output = testsupport::read_file(out);
  std::size_t at = output.find("Processed ");
  ASSERT_NE(at, std::string::npos) << output;
  int processed = std::atoi(output.c_str() + at + 10);
  EXPECT_NE(output.find(summary(processed, 0)), std::string::npos) << output;
  // The files the walk never came to are counted, before the summary.
  EXPECT_NE(output.find("\nStopped before " + std::to_string(kFiles - processed) +
                        " mail files were looked at; they wait for the next run.\n"),
            std::string::npos)
      << output.substr(0, 2000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), processed & 0xFF);
  EXPECT_GT(processed, 0);
  EXPECT_LT(processed, kFiles) << "the signal came after the run";

  // Every file gone is posted once, every other one is there under its name.
  std::set<std::string> gone;
  for (int i = 0; i < kFiles; ++i) {
    if (!host.has_mail("M" + std::to_string(1000 + i) + ".MSG"))
      gone.insert("U" + std::to_string(i));
  }
  EXPECT_EQ(inbound_names(host).size(), static_cast<std::size_t>(kFiles - processed));
  std::set<std::string> senders;
  for (const Record& r : host.messages()) {
    if (r.number() > 100) {
      EXPECT_TRUE(senders.insert(r.text(34)).second) << r.text(34) << " posted twice";
    }
  }
  EXPECT_EQ(senders, gone);
  EXPECT_EQ(host::get_le32(host.variables().bytes.data(), host::kVblLastMessage),
            static_cast<std::uint32_t>(100 + processed));
  EXPECT_TRUE(host.records(kClaimsFile).empty());
}

}  // namespace

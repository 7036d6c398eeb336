// Mail that must not be lost or stuck, through whole runs: a file a writer is not done
// with, a file that changes while the run has it, directories the run may not write, and
// the lines that name the file, its sender and its forum when mail has none to go to.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/claims.h"
#include "platform/dir_changes.h"
#include "platform/files.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"
#include "testsupport/import_run_fixture.h"

namespace fs = std::filesystem;

namespace {

using test_host::HostDir;

const std::string kPostable = "To: {/GENERAL}\r\nFrom: JOE\r\n\r\nHello\r\n";

std::string summary(int processed, int left) {
  return "Processed " + std::to_string(processed) + " Messages, left " + std::to_string(left) +
         " for the BBS to process...";
}

std::vector<std::string> inbound_names(const HostDir& host) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host.inbound()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the seams and observers of a test act on: the mail file to change, its host path.
const char* g_changed = "";
std::string g_changed_path;

void append_to_changed() {
  std::ofstream(g_changed_path, std::ios::app) << "More text.\r\n";
}

class MailSafety : public testing::Test {
 protected:
  void TearDown() override {
    platform::set_change_refusal(nullptr);
    platform::set_read_observer(nullptr);
  }
};

TEST_F(MailSafety, AFileChangedJustNowIsLeftForTheNextRun) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("OLD.MSG", kPostable);
  test_host::write_text(host.inbound() / "NEW.MSG", kPostable);  // written this moment
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.summary(), summary(1, 1));
  EXPECT_NE(run.row_with("Left file still being written: MHS\\IN\\NEW.MSG!"), "");
  EXPECT_TRUE(host.has_mail("NEW.MSG"));
  EXPECT_NE(testsupport::read_file(host.path() / "PELRIX.LOG")
                .find("MHS\\IN\\NEW.MSG: left: still being written"),
            std::string::npos);
  // Once it has settled, a run takes it.
  ASSERT_TRUE(testsupport::settle_file(host.inbound() / "NEW.MSG"));
  EXPECT_EQ(test_run::run(host.path()).summary(), summary(1, 0));
  EXPECT_EQ(host.messages().size(), 4u);
}

// A transport that appends a line every 10 ms while the run works: the run never posts a
// part of the file, and once the writer is done the whole of it is posted.
TEST_F(MailSafety, AFileBeingAppendedToIsNeverPostedInPart) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  for (int i = 0; i < 200; ++i) host.add_mail("M" + std::to_string(1000 + i) + ".MSG", kPostable);
  const fs::path growing = host.inbound() / "GROWING";
  test_host::write_text(growing, "To: {/SYSOPS}\r\nFrom: ANN\r\n\r\n");
  // The writer is a process of its own, made before the run's child: a fork taken while a
  // thread of this process allocates may copy the allocator's lock held, and the run's child
  // would wait on it for ever (the sanitizers' allocators show it).
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(stop[1]);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    const int fd = ::open(growing.c_str(), O_WRONLY | O_APPEND);
    for (int line = 0; fd >= 0 && line < 200; ++line) {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "Line %d\r\n", line);
      if (::write(fd, text, static_cast<std::size_t>(n)) != n) break;
      ::usleep(10000);
      char byte;
      if (line > 20 && ::read(stop[0], &byte, 1) == 0) break;  // the run is over
    }
    ::_exit(0);
  }
  ::close(stop[0]);
  test_run::Result run = test_run::run(host.path());
  ::close(stop[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_EQ(run.summary(), summary(200, 1));
  EXPECT_TRUE(host.has_mail("GROWING"));
  for (const test_host::Record& r : host.messages()) {
    if (r.number() > 100) {
      EXPECT_NE(r.text(64), "/SYSOPS") << r.number();
    }
  }

  ASSERT_TRUE(testsupport::settle_file(growing));
  const std::string whole = testsupport::read_file(growing);
  EXPECT_EQ(test_run::run(host.path()).summary(), summary(1, 0));
  const test_host::Record posted = host.messages().back();
  EXPECT_EQ(posted.text(64), "/SYSOPS");
  std::string text = whole.substr(whole.find("\r\n\r\n") + 4);
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
    text.replace(at, 2, " \r");
  EXPECT_EQ(posted.text(215), text);
}

// A writer that changes the file while the run reads it, or between its reading and its
// claim: the file is left whole under its name, nothing of it is posted, no claim stays.
TEST_F(MailSafety, AFileThatChangesWhileTheRunHasItIsLeftWhole) {
  struct Case {
    const char* what;
    bool after_claim;
  } cases[] = {{"while it is read", false}, {"between reading and claim", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host;
    ASSERT_TRUE(host.ok());
    host.add_mail("A.MSG", kPostable);
    host.add_mail("W.MSG", "To: {/SYSOPS}\r\nFrom: ANN\r\n\r\nFirst part.\r\n");
    g_changed = "MHS\\IN\\W.MSG";
    g_changed_path = (host.inbound() / "W.MSG").string();
    if (c.after_claim) {
      // Asked before the claim's rename: the file changes, the rename goes ahead.
      platform::set_change_refusal([](const char* dos_name) {
        if (std::strcmp(dos_name, g_changed) == 0) append_to_changed();
        return false;
      });
    } else {
      platform::set_read_observer([](const char* dos_name) {
        if (std::strcmp(dos_name, g_changed) == 0) append_to_changed();
      });
    }
    test_run::Result run = test_run::run(host.path());
    platform::set_change_refusal(nullptr);
    platform::set_read_observer(nullptr);

    EXPECT_EQ(run.summary(), summary(1, 1));
    EXPECT_NE(run.row_with("Left file that changed while it was read: MHS\\IN\\W.MSG!"), "");
    EXPECT_EQ(inbound_names(host), std::vector<std::string>{"W.MSG"});
    EXPECT_EQ(testsupport::read_file(host.inbound() / "W.MSG"),
              "To: {/SYSOPS}\r\nFrom: ANN\r\n\r\nFirst part.\r\nMore text.\r\n");
    ASSERT_EQ(host.messages().size(), 3u);
    EXPECT_EQ(host.messages().back().text(34), "JOE");
    EXPECT_TRUE(host.records(kClaimsFile).empty());
  }
}

// A file that changed after its claim and could not get its name back stays claimed, in a
// batch that commits: its own record says it was never posted. With the batch's record
// kept (another file of it could not be deleted), the next run still gives it back and
// posts it, whole, instead of deleting it as posted.
TEST_F(MailSafety, AChangedClaimThatKeepsItsClaimNameIsGivenBackNotDeleted) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", kPostable);
  host.add_mail("W.MSG", "To: {/SYSOPS}\r\nFrom: ANN\r\n\r\nFirst part.\r\n");
  g_changed_path = (host.inbound() / "W.MSG").string();
  platform::set_change_refusal([](const char* dos_name) {
    const std::string name = dos_name;
    if (name == "MHS\\IN\\W.MSG") {
      append_to_changed();  // before its claim: the claim goes ahead
      return false;
    }
    // W's rename back and the deletion of A's claim fail.
    return name.find(".pelrix-claim.") != std::string::npos &&
           (name.ends_with(".W.MSG") || name.ends_with(".A.MSG"));
  });
  test_run::Result first = test_run::run(host.path());
  platform::set_change_refusal(nullptr);
  EXPECT_EQ(first.summary(), summary(1, 1));
  const std::vector<std::string> names = inbound_names(host);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(claimed_name(names[0].c_str()), "A.MSG");
  EXPECT_STREQ(claimed_name(names[1].c_str()), "W.MSG");
  std::vector<std::string> records;
  for (const test_host::Record& r : host.records(kClaimsFile)) records.push_back(r.text(0));
  const std::string mark = claim_mark(names[1].c_str());
  EXPECT_EQ(records, (std::vector<std::string>{".pelrix-back." + names[1],
                                               ".pelrix-batch." + mark + ".b00000001",
                                               ".pelrix-run." + mark + " MHS\\IN\\"}));

  ASSERT_TRUE(testsupport::settle_file(host.inbound() / names[1]));
  test_run::Result second = test_run::run(host.path());
  EXPECT_NE(second.row_with("Interrupted run: 1 claimed mail files finished, 1 given back."), "");
  EXPECT_EQ(second.summary(), summary(1, 0));
  EXPECT_TRUE(inbound_names(host).empty());
  ASSERT_EQ(host.messages().size(), 4u);
  EXPECT_EQ(host.messages().back().text(34), "ANN");
  EXPECT_EQ(host.messages().back().text(215), "First part. \rMore text. \r");
  EXPECT_TRUE(host.records(kClaimsFile).empty());
}

// A directory the run may not write is found before anything is claimed or given back:
// said once, with the system's reason, through the fatal path; every file stays as it was.
TEST_F(MailSafety, ADirectoryThatCannotBeWrittenStopsTheRunBeforeAnyChange) {
  struct Case {
    const char* what;
    const char* probe;  // the probe the seam refuses
    const char* message;
    bool interrupted;  // an interrupted run's claim waits to be given back
    test_host::Layout layout = test_host::Layout::own;
  } cases[] = {
      {"inbound directory", "MHS\\IN\\.pelrix-probe",
       "The inbound mail directory MHS\\IN cannot be written (Permission denied); nothing was "
       "changed.",
       false},
      {"host directory", ".pelrix-probe",
       "The host directory cannot be written (Permission denied); nothing was changed.", false},
      {"a host file", "GALMSG.DAT",
       "The host file GALMSG.DAT cannot be written (Permission denied); nothing was changed.",
       false},
      {"a host file of the common layout", "GALMSG.db",
       "The host file GALMSG.DAT (GALMSG.db) cannot be written (Permission denied); nothing "
       "was changed.",
       false, test_host::Layout::common},
      {"inbound directory, with a claim to give back", "MHS\\IN\\.pelrix-probe",
       "The inbound mail directory MHS\\IN cannot be written (Permission denied); nothing was "
       "changed.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host(100, 7, c.layout);
    ASSERT_TRUE(host.ok());
    if (c.interrupted) {
      // Another program's message 101, posted without advancing the counter: the run's
      // first post fails, leaving its claim of C.MSG without a record.
      host.add_mail("C.MSG", kPostable);
      {
        recman::Engine engine;
        test_host::HostFile messages(engine, (host.path() / "GALMSG.DAT").string());
        ASSERT_EQ(messages.insert(test_host::message_record(101, "/GENERAL")), 0);
      }
      ASSERT_EQ(test_run::run(host.path()).exit_code, 90);
      ASSERT_FALSE(host.has_mail("C.MSG"));
      fs::remove(host.path() / "CATASTRO.TXT");
    }
    for (int i = 0; i < 300; ++i) host.add_mail("M" + std::to_string(1000 + i) + ".MSG", kPostable);
    auto before = testsupport::directory_bytes(host.path());
    before.erase("PELRIX.LOG");
    g_changed = c.probe;
    platform::set_change_refusal(
        [](const char* dos_name) { return std::strcmp(dos_name, g_changed) == 0; });
    test_run::Result run = test_run::run(host.path());
    platform::set_change_refusal(nullptr);

    EXPECT_EQ(run.exit_code, 90);
    const std::string log = testsupport::read_file(host.path() / "CATASTRO.TXT");
    EXPECT_EQ(log.substr(log.find(' ', 10) + 1), std::string(c.message) + "\r\n");  // once
    // Only the logs have changed.
    auto after = testsupport::directory_bytes(host.path());
    after.erase("CATASTRO.TXT");
    after.erase("PELRIX.LOG");
    EXPECT_EQ(testsupport::differences(before, after), "");
  }
}

TEST_F(MailSafety, MailWithNoForumToGoToIsNamedWithItsSenderAndForum) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", "From: ANN\r\n\r\nNo To: line at all.\r\n");
  host.add_mail("B.MSG", "To: bob@MHS\r\nFrom: BOB\r\n\r\nA To: line without a forum.\r\n");
  host.add_mail("C.MSG", "To: {/ZZZ}\r\nFrom: CAROL\r\n\r\nNo forum of that name.\r\n");
  host.add_mail("D.MSG", "To: {MBBS: /HOBBIES}\r\nFrom: DAVE\r\n\r\nNo message there.\r\n");
  host.add_mail("E.MSG", "To: {/ZZZ}\r\n\r\nNo sender either.\r\n");
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.summary(), summary(4, 1));
  for (const char* line : {
           "Posted MHS\\IN\\A.MSG with no forum: it has no To: line (from ANN).",
           "Posted MHS\\IN\\B.MSG with no forum: its To: line names no forum (from BOB).",
           "Deleted MHS\\IN\\C.MSG unposted: there is no forum /ZZZ (from CAROL).",
           "Left MHS\\IN\\D.MSG: the forum /HOBBIES has no message (from DAVE).",
           "Deleted MHS\\IN\\E.MSG unposted: there is no forum /ZZZ (no sender).",
       }) {
    EXPECT_NE(run.row_with(line), "") << line;
  }
  const std::string log = testsupport::read_file(host.path() / "PELRIX.LOG");
  for (const char* line : {
           "MHS\\IN\\A.MSG: posted with no forum (it has no To: line) as message 101 from ANN\n",
           "MHS\\IN\\C.MSG: deleted unposted: no forum /ZZZ; from CAROL\n",
           "MHS\\IN\\D.MSG: left: no message in the forum /HOBBIES; from DAVE\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
}

}  // namespace

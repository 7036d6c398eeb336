// pelrix-list: the messages of a host as a sysop reads them, one forum or all, with their
// texts when asked; nothing of the host changes, and what cannot be read is said.
#include "tools/host_listing.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/host_records.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"
#include "testsupport/hot_journal.h"
#include "testsupport/listing_run.h"
#include "tools/commands.h"

namespace recman_tools {
namespace {

using test_host::HostDir;

// Runs the listing over a temporary host with known records and checks its output, its exit status
// and that the directory's bytes stay the same. The fixture puts two messages built by message()
// and one gateway record into the files HostDir makes, and each test then calls list with a
// command line. message() fills a record from message_record and appends the text with a closing
// zero; the names and subject passed must fit their fields, as strcpy checks no width.
std::vector<std::uint8_t> message(std::uint32_t number, const char* forum, const char* from,
                                  const char* to, const char* subject, const char* text) {
  std::vector<std::uint8_t> r = test_host::message_record(number, forum);
  std::strcpy(host::text_at(r.data(), host::kMsgFromUser), from);
  std::strcpy(host::text_at(r.data(), host::kMsgToUser), to);
  std::strcpy(host::text_at(r.data(), host::kMsgSubject), subject);
  host::put_le16(r.data(), host::kMsgDate, (13 << 9) | (6 << 5) | 15);  // 1993-06-15
  host::put_le16(r.data(), host::kMsgTime, (10 << 11) | (20 << 5));     // 10:20
  r.insert(r.end(), text, text + std::strlen(text));
  r.push_back(0);
  return r;
}

using test::list;
using test::Listing;

// The host starts with counters 102 and 9 and with messages of its own; SetUp adds 101 in /GENERAL
// and 102 in /SYSOPS, and a gateway record for 102 alone.
class PelrixList : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok());
    // This writing engine is local to SetUp, so it is gone before a test starts the listing with
    // an engine of its own.
    recman::Engine engine;
    test_host::HostFile messages(engine, (host_.path() / "GALMSG.DAT").string());
    // The text has a blank before a carriage return and the byte 0x84, an a with diaeresis in code
    // page 437, to show that blanks are kept and letters converted.
    ASSERT_EQ(messages.insert(message(101, "/GENERAL", "JOE SMITH", "** ALL **", "Hello",
                                      "Line one \rLine \x84two\r")),
              0);
    ASSERT_EQ(messages.insert(message(102, "/SYSOPS", "ANN", "JOE SMITH", "Re: modem", "Yes.\r")),
              0);
    test_host::HostFile gateways(engine, (host_.path() / "GALMHS.DAT").string());
    std::vector<std::uint8_t> g(host::kGatewayLength, 0);
    // This number links the record to message 102, whose listing with --text must then name the
    // MHS sender.
    host::put_le32(g.data(), host::kGwNumber, 102);
    std::strcpy(host::text_at(g.data(), host::kGwSender), "ANN <ann@hub.example>");
    ASSERT_EQ(gateways.insert(g), 0);
  }
  HostDir host_{102, 9};
};

TEST_F(PelrixList, ListsEveryMessageWithItsFields) {
  Listing l = list({host_.path().string()});
  EXPECT_EQ(l.status, kExitOk) << l.err;
  // Both numbers come from the variables record, not from counting: the counter says 9 while the
  // file holds 4 messages.
  EXPECT_NE(l.out.find("BBSVBL.DAT: last message number 102, message counter 9\n"),
            std::string::npos)
      << l.out;
  // One string covers both entries and the total, so it also checks that 101 and 102 come last and
  // in this order. The total of 4 includes two messages that HostDir put there.
  EXPECT_NE(l.out.find("     101  1993-06-15 10:20  /GENERAL  from JOE SMITH  to ** ALL **\n"
                       "          Hello\n"
                       "     102  1993-06-15 10:20  /SYSOPS  from ANN  to JOE SMITH\n"
                       "          Re: modem\n"
                       "4 messages\n"),
            std::string::npos)
      << l.out;
  EXPECT_EQ(l.out.find("Line one"), std::string::npos);  // no texts unless asked
}

TEST_F(PelrixList, OneForumWithTextsAndTheGatewaySender) {
  // Taken before both listings and compared after the second, so one check covers the two runs.
  const auto before = testsupport::directory_bytes(host_.path());
  // The forum is typed in lower case while the records have /GENERAL; the closing line must repeat
  // it as typed.
  Listing l = list({"--text", "--forum", "/general", host_.path().string()});
  EXPECT_EQ(l.status, kExitOk) << l.err;
  // The host's own forum messages (1) and 101; code page 437 shown as UTF-8.
  EXPECT_NE(l.out.find("          Hello\n"
                       "          | Line one \n"
                       "          | Line \xC3\xA4two\n"
                       "2 messages in /general\n"),
            std::string::npos)
      << l.out;
  EXPECT_EQ(l.out.find("/SYSOPS"), std::string::npos);
  l = list({"--text", "--forum", "/SYSOPS", host_.path().string()});
  EXPECT_NE(l.out.find("          via MHS from ANN <ann@hub.example>\n          | Yes.\n"),
            std::string::npos)
      << l.out;
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host_.path())), "");
}

TEST_F(PelrixList, WhatCannotBeReadIsSaid) {
  // BBSVBL.DAT is opened first, so a missing directory is reported under its name.
  Listing l = list({(host_.path() / "none").string()});
  EXPECT_EQ(l.status, kExitFailed);
  EXPECT_NE(l.err.find("BBSVBL.DAT: Open: status 12 (file not found): the directory "),
            std::string::npos)
      << l.err;

  // A journal of a cut-off write is not rolled back by a listing: it says so instead.
  ASSERT_TRUE(testsupport::make_hot_journal((host_.path() / "GALMSG.DAT").string(), [](int i) {
    // Numbers from 1000 up keep these records apart from 101 and 102.
    std::vector<std::uint8_t> r = message(static_cast<std::uint32_t>(1000 + i), "/HOT", "X", "Y",
                                          "Z", std::string(800, 'h').c_str());
    return std::string(r.begin(), r.end());
  }));
  // Taken once the journal exists, so rolling it back or deleting it would show up as a
  // difference.
  const auto before = testsupport::directory_bytes(host_.path());
  l = list({host_.path().string()});
  EXPECT_EQ(l.status, kExitFailed);
  // BBSVBL.DAT still opens here; the refusal comes from the second file, and no listing can follow
  // without it.
  EXPECT_NE(l.err.find("GALMSG.DAT: Open: status 46 (access to file denied): a journal of a "
                       "write that was cut off"),
            std::string::npos)
      << l.err;
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host_.path())), "");

  l = list({"--version"});
  EXPECT_EQ(l.status, kExitOk);
  EXPECT_EQ(l.out, std::string("pelrix-list ") + PELRIX_VERSION + " (PELRIX message listing)\n");
  // An unknown option, a second directory and --forum without a name: each is refused while the
  // arguments are parsed, before a file is opened.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"a", "b"}, {"--forum"}}) {
    l = list(args);
    EXPECT_EQ(l.status, kExitUsage) << args[0];
    EXPECT_TRUE(l.err.ends_with("usage: pelrix-list [--text] [--forum NAME] [DIR]\n")) << l.err;
  }
}

}  // namespace
}  // namespace recman_tools

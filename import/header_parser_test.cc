// Header lines and the fate of the mail file, each case one mail file through a whole
// run: posted and deleted, deleted without posting, or left for the BBS.
#include "import/mail_header.h"

#include <string>

#include <gtest/gtest.h>

#include "testsupport/host_dir.h"
#include "testsupport/import_run_fixture.h"

namespace {

using test_host::HostDir;
using test_host::Record;

enum class Fate { posted, deleted, left };

struct Case {
  const char* what;
  std::string mail;
  Fate fate;
  // The posted message's fields; unchecked where nullptr.
  const char* to_user = nullptr;
  const char* from_user = nullptr;
  const char* destination = nullptr;
  const char* subject = nullptr;
};

const std::string kTo = "To: {/GENERAL}\r\n";
const std::string kFrom = "From: JOE\r\n";

std::string line_of(std::size_t length, char fill) {
  return std::string(length, fill);
}

const Case kCases[] = {
    // To: lines.
    {"to without brace", "To: someone\r\n" + kFrom + "\r\nText\r\n", Fate::posted, "** ALL **",
     "JOE", ""},
    {"no to line at all", kFrom + "\r\nText\r\n", Fate::posted, nullptr, "JOE", ""},
    {"address not beginning with /", "To: {GENERAL}\r\n" + kFrom + "\r\n", Fate::left},
    {"no record at or after the name", "To: {/ZZZ}\r\n" + kFrom + "\r\n", Fate::deleted},
    {"found record's destination differs", "To: {/GENERALS}\r\n" + kFrom + "\r\n", Fate::left},
    {"destination equal but for case", "To: {/general}\r\n" + kFrom + "\r\n", Fate::posted, nullptr,
     nullptr, "/GENERAL"},
    {"MBBS: form with white space", "To: {MBBS:\t /sysops}\r\n" + kFrom + "\r\n", Fate::posted,
     nullptr, nullptr, "/SYSOPS"},
    {"trailing blanks in the braces", "To: {/GENERAL   }\r\n" + kFrom + "\r\n", Fate::posted,
     nullptr, nullptr, "/GENERAL"},
    {"tab before the brace", "To: {/GENERAL\t}\r\n" + kFrom + "\r\n", Fate::left},
    {"address without closing brace", "To: {/GENERAL\r\n" + kFrom + "\r\n", Fate::left},
    // An address too long for the name area leaves the file rather than look up a cut name.
    {"address of 30 characters, no record after it", "To: {/ZZZ" + line_of(26, 'Z') + "}\r\n\r\n",
     Fate::left},
    {"address of 29 characters, no record after it", "To: {/ZZZ" + line_of(25, 'Z') + "}\r\n\r\n",
     Fate::deleted},
    // From: lines.
    {"from with text", kTo + "From:   ANN SMITH\r\n\r\n", Fate::posted, nullptr, "ANN SMITH"},
    {"from with empty text", kTo + "From:   \r\n\r\n", Fate::left},
    {"empty from, then no record", "From:\r\nTo: {/ZZZ}\r\n\r\n", Fate::deleted},
    {"no from line", kTo + "\r\n", Fate::posted, nullptr, ""},
    // Subject: lines.
    {"subject", kTo + "Subject: Hello there\r\n\r\n", Fate::posted, nullptr, nullptr, nullptr,
     "Hello there"},
    {"subject without blank loses a character", kTo + "Subject:Hi\r\n\r\n", Fate::posted, nullptr,
     nullptr, nullptr, "i"},
    {"subject of 40 characters", kTo + "Subject: " + line_of(40, 's') + "\r\n\r\n", Fate::posted,
     nullptr, nullptr, nullptr, "sssssssssssssssssssssssssssss"},
    // Summary: lines.
    {"summary for this gateway", kTo + "Summary: MBBS: list @MHS {Fred Bloggs}\r\n\r\n",
     Fate::posted, "Fred Bloggs"},
    {"summary, gateway name in other case", kTo + "Summary:   MBBS: x@mhsgate {Sue}\r\n\r\n",
     Fate::posted, "Sue"},
    {"summary for another gateway", kTo + "Summary: MBBS: x@OTHER {Sue}\r\n\r\n", Fate::posted,
     "** ALL **"},
    {"summary without MBBS", kTo + "Summary: x@MHS {Sue}\r\n\r\n", Fate::posted, "** ALL **"},
    {"summary without closing brace", kTo + "Summary: MBBS: x@MHS {Sue\r\n\r\n", Fate::posted,
     "Sue\r\n"},
    // A later Summary: line resets the user or leaves it, as its form says.
    {"second summary for another gateway",
     kTo + "Summary: MBBS: x@MHS {Fred}\r\nSummary: MBBS: y@OTHER {Sue}\r\n\r\n", Fate::posted,
     "** ALL **"},
    {"second summary without brace after @",
     kTo + "Summary: MBBS: x@MHS {Fred}\r\nSummary: MBBS: y@MHS Sue\r\n\r\n", Fate::posted,
     "** ALL **"},
    {"second summary without @",
     kTo + "Summary: MBBS: x@MHS {Fred}\r\nSummary: MBBS: y {Sue}\r\n\r\n", Fate::posted, "Fred"},
    {"second summary without MBBS",
     kTo + "Summary: MBBS: x@MHS {Fred}\r\nSummary: y@OTHER {Sue}\r\n\r\n", Fate::posted, "Fred"},
    {"summary with no blank before MBBS", kTo + "Summary:MBBS: x@MHS {Fred}\r\n\r\n", Fate::posted,
     "Fred"},
    {"summary with a tab before MBBS", kTo + "Summary:\tMBBS: x@MHS {Fred}\r\n\r\n", Fate::posted,
     "** ALL **"},
    // Attachment and the end of the header.
    {"attachment after a good to line", kTo + kFrom + "Attachments: 1\r\n\r\n", Fate::left},
    {"attachment after the end is text", kTo + "\r\nAttachment\r\n", Fate::posted},
    {"header lines ending in LF only", "To: {/GENERAL}\nFrom: JOE\n\nHello\n", Fate::posted,
     nullptr, "JOE", "/GENERAL"},
    // A lone CR ends a line as a lone LF does.
    {"header lines ending in CR only", "To: {/SYSOPS}\rFrom: JOE\rSubject: Hi\r\rHello\r",
     Fate::posted, nullptr, "JOE", "/SYSOPS", "Hi"},
    {"CR only, empty From:", "To: {/SYSOPS}\rFrom:\r\rHello\r", Fate::left},
    {"CR only, attachment", "To: {/SYSOPS}\rFrom: JOE\rAttachment: X\r\r", Fate::left},
    {"CR only, no forum", "From: JOE\rTo: {/ZZZ}\r\r", Fate::deleted},
    {"header line of exactly 511 bytes", kTo + "Subject: " + line_of(502, 'q') + "\r\n\r\n",
     Fate::posted, nullptr, nullptr, nullptr, "qqqqqqqqqqqqqqqqqqqqqqqqqqqqq"},
};

TEST(HeaderParser, EachKindOfLineDecidesTheFate) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HostDir host(100, 7);
    ASSERT_TRUE(host.ok());
    host.add_mail("M.MSG", c.mail);
    test_run::Result run = test_run::run(host.path());
    std::vector<Record> messages = host.messages();
    bool posted = messages.size() == 3;
    switch (c.fate) {
      case Fate::posted:
        EXPECT_EQ(run.returned, 1);
        EXPECT_EQ(run.summary(), "Processed 1 Messages, left 0 for the BBS to process...");
        EXPECT_FALSE(host.has_mail("M.MSG"));
        ASSERT_TRUE(posted);
        EXPECT_EQ(host.gateways().size(), 1u);
        break;
      case Fate::deleted:
        EXPECT_EQ(run.returned, 1);
        EXPECT_EQ(run.summary(), "Processed 1 Messages, left 0 for the BBS to process...");
        EXPECT_FALSE(host.has_mail("M.MSG"));
        EXPECT_FALSE(posted);
        break;
      case Fate::left:
        EXPECT_EQ(run.returned, 0);
        EXPECT_EQ(run.summary(), "Processed 0 Messages, left 1 for the BBS to process...");
        EXPECT_TRUE(host.has_mail("M.MSG"));
        EXPECT_FALSE(posted);
        break;
    }
    if (!posted) continue;
    const Record& m = messages.back();
    EXPECT_EQ(m.number(), 101u);
    if (c.to_user) {
      EXPECT_EQ(m.text(4), c.to_user);
    }
    if (c.from_user) {
      EXPECT_EQ(m.text(34), c.from_user);
    }
    if (c.destination) {
      EXPECT_EQ(m.text(64), c.destination);
    }
    if (c.subject) {
      EXPECT_EQ(m.text(94), c.subject);
    }
    if (c.from_user) {
      EXPECT_EQ(host.gateways().front().text(4), c.from_user);
    }
  }
}

TEST(HeaderParser, EmptyGatewayNameMatchesEverySummary) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  test_host::write_options(host.path(), "", "MHS\\IN", "100000");
  host.add_mail("M.MSG", kTo + "Summary: MBBS: x@ANYWHERE {Fred}\r\n\r\n");
  ASSERT_EQ(test_run::run(host.path()).returned, 1);
  EXPECT_EQ(host.messages().back().text(4), "Fred");
}

TEST(HeaderParser, LongFromTextFillsTheWholeSenderField) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  std::string sender = line_of(300, 'f');
  host.add_mail("M.MSG", kTo + "From: " + sender + "\r\n\r\n");
  ASSERT_EQ(test_run::run(host.path()).returned, 1);
  EXPECT_EQ(host.messages().back().text(34), sender.substr(0, 29));
  EXPECT_EQ(host.gateways().front().text(4), sender.substr(0, 255));
}

TEST(HeaderParser, BodyStartsAfterTheHeadersEmptyLine) {
  // Each mail file's text as posted; read_body makes CR blanks and LF CRs.
  struct TextCase {
    const char* what;
    std::string mail;
    const char* from_user;
    const char* text;
  } cases[] = {
      {"CR LF lines", kTo + kFrom + "\r\nBody\r\n", "JOE", "Body \r"},
      // A gateway that ends its lines in a line feed alone.
      {"LF lines", "To: {/GENERAL}\nFrom: JOE\n\nHello\n", "JOE", "Hello\r"},
      {"LF empty line after CR LF lines", kTo + kFrom + "\nHello\r\n", "JOE", "Hello \r"},
      // A 511-byte line is read as itself, then its CR LF as an empty line.
      {"511 bytes, then CR LF", kTo + "Subject: " + line_of(502, 'q') + "\r\n" + kFrom + "Body\r\n",
       "", "From: JOE \rBody \r"},
      // The line feed left over from a cut line is no empty line: the header goes on.
      {"510 bytes and CR, then LF",
       kTo + "Subject: " + line_of(501, 'q') + "\r\n" + kFrom + "\r\nBody\r\n", "JOE", "Body \r"},
      {"511 bytes, then LF", kTo + "Subject: " + line_of(502, 'q') + "\n" + kFrom + "\nBody\n",
       "JOE", "Body\r"},
      {"empty LF line first", "\nTo: {/NOWHERE}\n", "", "To: {/NOWHERE}\r"},
      // A lone CR is a line end in the header and in the text, which keeps it as its own.
      {"CR lines", "To: {/GENERAL}\rFrom: JOE\r\rLine one\rLine two\r", "JOE",
       "Line one\rLine two\r"},
      {"CR lines, then CR LF ones", "To: {/GENERAL}\rFrom: JOE\r\r\nA\rB\r\n", "JOE", "A\rB \r"},
      // A CR at the 511-byte cut and the LF after it are one line end: no empty line.
      {"510 bytes and CR at the cut, then LF",
       kTo + "Subject: " + line_of(501, 'q') + "\r\n" + "From: JOE\r\rBody\r", "JOE", "Body\r"},
      {"510 bytes and a lone CR at the cut",
       kTo + "Subject: " + line_of(501, 'q') + "\r" + "From: JOE\r\rBody\r", "JOE", "Body\r"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host;
    ASSERT_TRUE(host.ok());
    host.add_mail("M.MSG", c.mail);
    ASSERT_EQ(test_run::run(host.path()).returned, 1);
    std::vector<Record> messages = host.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].text(34), c.from_user);
    EXPECT_EQ(messages[2].text(215), c.text);
    EXPECT_EQ(messages[2].bytes.size(), 16599u + std::string(c.text).size());
  }
}

}  // namespace

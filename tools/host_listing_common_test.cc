// pelrix-list on a host whose files are in the common SQLite layout (GALMSG.db and the
// others): it lists what pelrix posted there as it lists it on a host of recman's own
// files, a forum found whatever its letter case, and changes nothing of the host.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"
#include "testsupport/import_run_fixture.h"
#include "testsupport/listing_run.h"
#include "tools/commands.h"
#include "tools/host_listing.h"

namespace recman_tools {
namespace {

using test_host::HostDir;
using test_host::Layout;

using test::list;
using test::Listing;

std::string mail(const std::string& to, const std::string& from, const std::string& subject) {
  return "To: {" + to + "}\r\nFrom: " + from + "\r\nSubject: " + subject + "\r\n\r\nText of " +
         subject + "\r\n";
}

TEST(PelrixListCommonHost, ListsWhatPelrixPostedAsOnRecmansOwnFiles) {
  // Each listing asked for, by layout.
  const std::vector<std::vector<std::string>> asked = {
      {}, {"--text"}, {"--text", "--forum", "/general"}, {"--forum", "/SYSOPS"}};
  std::map<Layout, std::vector<std::string>> listings;
  for (Layout layout : {Layout::own, Layout::common}) {
    SCOPED_TRACE(layout == Layout::own ? "recman's own files" : "the common layout");
    HostDir host(100, 7, layout);
    ASSERT_TRUE(host.ok());
    host.add_mail("A.MSG", mail("/general", "ann@hub.example", "Hello all"));
    host.add_mail("B.MSG", mail("/Sysops", "bob@hub.example", "Modem"));
    test_run::Result run = test_run::run(host.path());
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.summary(), "Processed 2 Messages, left 0 for the BBS to process...");

    const auto before = testsupport::directory_bytes(host.path());
    for (std::vector<std::string> args : asked) {
      args.push_back(host.path().string());
      Listing l = list(args);
      EXPECT_EQ(l.status, kExitOk) << l.err;
      EXPECT_EQ(l.err, "");
      listings[layout].push_back(l.out);
    }
    EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(host.path())), "");
  }
  const std::vector<std::string>& own = listings[Layout::own];
  const std::vector<std::string>& common = listings[Layout::common];
  ASSERT_EQ(common.size(), asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE("listing " + std::to_string(i));
    EXPECT_EQ(common[i], own[i]);
  }
  // What the runs posted, in the listings of both layouts alike.
  EXPECT_NE(own[0].find("BBSVBL.DAT: last message number 102, message counter 9\n"),
            std::string::npos)
      << own[0];
  EXPECT_NE(own[0].find("4 messages\n"), std::string::npos) << own[0];
  EXPECT_NE(own[2].find("via MHS from ann@hub.example"), std::string::npos) << own[2];
  EXPECT_NE(own[2].find("| Text of Hello all"), std::string::npos) << own[2];
  EXPECT_NE(own[2].find("2 messages in /general\n"), std::string::npos) << own[2];
  EXPECT_EQ(own[2].find("Modem"), std::string::npos) << own[2];
  EXPECT_NE(own[3].find("Modem"), std::string::npos) << own[3];
}

}  // namespace
}  // namespace recman_tools

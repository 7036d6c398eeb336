// Posting through whole runs: the records as they land in the host files, the inserted
// lengths, the counters, and the counters taken fresh by each batch.
#include "import/message_post.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/batch.h"
#include "import/host_records.h"
#include "platform/record_manager.h"
#include "recman/recman.h"
#include "testsupport/host_dir.h"
#include "testsupport/import_run_fixture.h"

namespace {

using test_host::HostDir;
using test_host::Record;

// The record of message number, or an empty record.
Record message(const HostDir& host, std::uint32_t number) {
  for (Record& r : host.messages()) {
    if (r.number() == number) return r;
  }
  return {};
}

// The message that mail, the only mail file of a new host, posts; an empty record unless
// the run posted it and deleted the file.
Record post_alone(const std::string& mail) {
  HostDir host;
  if (!host.ok()) return {};
  host.add_mail("M.MSG", mail);
  test_run::Result run = test_run::run(host.path());
  if (run.returned != 1 || host.has_mail("M.MSG")) return {};
  return message(host, 101);
}

TEST(MessagePost, WholeMailFileLandsByteForByte) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  host.add_mail("0001.MSG", "To: {/GENERAL}\r\nFrom: JOE\r\nSubject: Hi\r\n\r\nHello\r\n");
  std::vector<std::uint8_t> variables_before = host.variables().bytes;

  test_run::Result run = test_run::run(host.path());
  ASSERT_EQ(run.returned, 1);
  EXPECT_EQ(run.summary(), "Processed 1 Messages, left 0 for the BBS to process...");
  EXPECT_FALSE(host.has_mail("0001.MSG"));

  std::vector<std::uint8_t> expected(16606, 0);
  host::put_le32(expected.data(), 0, 101);
  std::memcpy(expected.data() + 4, "** ALL **", 9);
  std::memcpy(expected.data() + 34, "JOE", 3);
  std::memcpy(expected.data() + 64, "/GENERAL", 8);
  std::memcpy(expected.data() + 94, "Hi", 2);
  host::put_le16(expected.data(), 202, test_run::kPackedDate);
  host::put_le16(expected.data(), 204, test_run::kPackedTime);
  host::put_le16(expected.data(), 208, 0x0200);
  std::memcpy(expected.data() + 215, "Hello \r", 7);
  EXPECT_EQ(message(host, 101).bytes, expected);  // its length is the inserted 16606

  std::vector<Record> gateways = host.gateways();
  ASSERT_EQ(gateways.size(), 1u);
  std::vector<std::uint8_t> gateway(338, 0);
  host::put_le32(gateway.data(), 0, 101);
  std::memcpy(gateway.data() + 4, "JOE", 3);
  EXPECT_EQ(gateways[0].bytes, gateway);

  std::vector<std::uint8_t> variables = variables_before;
  host::put_le32(variables.data(), 450, 101);
  host::put_le16(variables.data(), 456, 8);
  EXPECT_EQ(host.variables().bytes, variables);
}

TEST(MessagePost, TextLengthsAndLineEnds) {
  const std::string head = "To: {/SYSOPS}\r\nFrom: ANN\r\n\r\n";
  std::string with_zero = "AB\r\n";
  with_zero += '\0';
  with_zero += "CD\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::size_t length;        // inserted length
    std::string stored_start;  // the first bytes of the text area
  } cases[] = {
      {"empty text", "", 16599, std::string(4, '\0')},
      // CR LF and a lone LF as the original posted them; a lone CR is a line end too.
      {"line ends", "A\r\nB\nC\rD", 16599 + 8, "A \rB\rC\rD"},
      {"exactly the limit", std::string(16384, 'x'), 32983, "xxxx"},
      {"beyond the limit", std::string(20000, 'y'), 32983, "yyyy"},
      // Bytes behind a zero byte are neither converted nor counted.
      {"zero byte", with_zero, 16599 + 4, std::string("AB \r\0CD\r", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r = post_alone(head + c.text);
    ASSERT_EQ(r.bytes.size(), c.length);
    EXPECT_EQ(std::string(r.text(64)), "/SYSOPS");
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(r.bytes.data()) + 215, c.stored_start.size()),
        c.stored_start);
  }
}

// A batch holds each message without its longest run of zeros and puts the run back when
// it posts: every run of zeros in the text, wherever it lies and however long, lands as it
// was read. Texts without line ends, so that what lands is the mail's own bytes.
TEST(MessagePost, RunsOfZerosInTheTextLandAsRead) {
  const std::string head = "To: {/GENERAL}\r\nFrom: ANN\r\n\r\n";
  auto zeros = [](std::size_t n) { return std::string(n, '\0'); };
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"longest run in the middle", "A" + zeros(9000) + std::string(7000, 'B')},
      {"short runs across word edges",
       "AB" + zeros(7) + "C" + zeros(8) + "D" + zeros(9) + std::string(16000, 'E')},
      {"one zero, last byte of the field", std::string(16383, 'F') + zeros(1)},
      {"no zero in the field", std::string(16384, 'G')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes = post_alone(head + c.text).bytes;
    const std::size_t counted = std::min(c.text.find('\0'), c.text.size());
    ASSERT_EQ(bytes.size(), host::kMessageFixedLength + host::kMsgTextLimit + counted);
    std::string expected = c.text;
    expected.resize(bytes.size() - host::kMsgText, '\0');
    EXPECT_EQ(std::string(bytes.begin() + host::kMsgText, bytes.end()), expected);
  }
}

TEST(MessagePost, ConsecutiveNumbersSubjectCutAndCounterWrap) {
  HostDir host(41, 65535);
  ASSERT_TRUE(host.ok());
  const std::string subject40 = "0123456789012345678901234567890123456789";
  host.add_mail("A.MSG", "To: {/GENERAL}\r\nFrom: X\r\nSubject: " + subject40 + "\r\n\r\none\r\n");
  host.add_mail("B.MSG", "To: {/SYSOPS}\r\nFrom: Y\r\n\r\ntwo\r\n");
  test_run::Result run = test_run::run(host.path());
  ASSERT_EQ(run.returned, 2);

  EXPECT_EQ(message(host, 42).text(94), subject40.substr(0, 29));
  EXPECT_EQ(message(host, 42).text(34), "X");
  EXPECT_EQ(message(host, 43).text(34), "Y");
  Record v = host.variables();
  EXPECT_EQ(host::get_le32(v.bytes.data(), 450), 43u);
  EXPECT_EQ(host::get_le16(v.bytes.data(), 456), 1);  // 65535, 0, 1
  std::vector<Record> gateways = host.gateways();
  ASSERT_EQ(gateways.size(), 2u);
  EXPECT_EQ(gateways[0].number(), 42u);
  EXPECT_EQ(gateways[1].number(), 43u);
}

TEST(MessagePost, EachFileStartsFromEmptyWorkAreas) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  // A fills every field; B, read after it, gives none but its destination and text.
  host.add_mail("A.MSG",
                "To: {/SYSOPS}\r\nFrom: ANN SMITH\r\nSubject: A long subject line\r\n"
                "Summary: MBBS: x@MHS {Fred Bloggs}\r\n\r\nA much longer text than B's\r\n");
  host.add_mail("B.MSG", "To: {/GENERAL}\r\n\r\nB\r\n");
  ASSERT_EQ(test_run::run(host.path()).returned, 2);

  Record b = message(host, 102);
  ASSERT_EQ(b.bytes.size(), 16599u + 3);
  EXPECT_EQ(b.text(4), "** ALL **");
  EXPECT_EQ(b.text(34), "");
  EXPECT_EQ(b.text(64), "/GENERAL");
  EXPECT_EQ(b.text(94), "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bytes.data()) + 215, 3), "B \r");
  for (std::size_t i = 218; i < b.bytes.size(); ++i) ASSERT_EQ(b.bytes[i], 0) << i;
  std::vector<Record> gateways = host.gateways();
  ASSERT_EQ(gateways.size(), 2u);
  EXPECT_EQ(gateways[1].number(), 102u);
  EXPECT_EQ(gateways[1].text(host::kGwSender), "");
}

TEST(MessagePost, GatewayRecordAlreadyThereIsKeptAndTheMessageStillPosted) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  {
    recman::Engine engine;
    test_host::HostFile gateways(engine, (host.path() / "GALMHS.DAT").string());
    std::vector<std::uint8_t> old(host::kGatewayLength, 0);
    host::put_le32(old.data(), host::kGwNumber, 101);
    std::memcpy(old.data() + host::kGwSender, "OLD", 3);
    ASSERT_EQ(gateways.insert(old), 0);
  }
  host.add_mail("A.MSG", "To: {/GENERAL}\r\nFrom: NEW\r\n\r\none\r\n");
  host.add_mail("B.MSG", "To: {/SYSOPS}\r\nFrom: NEXT\r\n\r\ntwo\r\n");
  test_run::Result run = test_run::run(host.path());
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.returned, 2);
  EXPECT_EQ(run.summary(), "Processed 2 Messages, left 0 for the BBS to process...");
  EXPECT_FALSE(host.has_mail("A.MSG"));
  EXPECT_EQ(message(host, 101).text(34), "NEW");
  EXPECT_EQ(message(host, 102).text(34), "NEXT");
  std::vector<Record> gateways = host.gateways();
  ASSERT_EQ(gateways.size(), 2u);
  EXPECT_EQ(gateways[0].text(host::kGwSender), "OLD");
  EXPECT_EQ(gateways[1].number(), 102u);
  EXPECT_EQ(host::get_le32(host.variables().bytes.data(), host::kVblLastMessage), 102u);
}

// Another program's change to the counters during the run, made when the run's
// record manager sees a given operation for the nth time.
const char* g_host_dir = nullptr;
int g_watch_operation = 0;
int g_watch_nth = 0;
int g_seen = 0;

void change_counters_elsewhere(const platform::BtrieveParams& params) {
  if (params.operation != g_watch_operation || ++g_seen != g_watch_nth) return;
  recman::Engine other;
  test_host::HostFile f(other, std::string(g_host_dir) + "/BBSVBL.DAT");
  std::vector<std::uint8_t> data;
  if (f.get_equal(data, "key") != 0) std::abort();
  if (f.update(test_host::variables_record(500, 1000)) != 0) std::abort();
}

TEST(MessagePost, CountersAreTakenFreshForEachBatch) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", "To: {/GENERAL}\r\nFrom: X\r\n\r\none\r\n");
  host.add_mail("B.MSG", "To: {/GENERAL}\r\nFrom: Y\r\n\r\ntwo\r\n");
  std::string dir = host.path().string();
  g_host_dir = dir.c_str();
  g_watch_operation = recman::kBeginTransaction;
  g_watch_nth = 3;  // between the two batches (the first transaction records the run)
  g_seen = 0;
  batch_set_limits(1, kBatchMillis);  // one mail file per batch
  platform::set_record_manager_observer(change_counters_elsewhere);
  test_run::Result run = test_run::run(host.path());
  platform::set_record_manager_observer(nullptr);
  batch_set_limits(kBatchFiles, kBatchMillis);
  ASSERT_EQ(run.returned, 2);

  EXPECT_EQ(message(host, 101).text(34), "X");
  EXPECT_EQ(message(host, 501).text(34), "Y");
  Record v = host.variables();
  EXPECT_EQ(host::get_le32(v.bytes.data(), 450), 501u);
  EXPECT_EQ(host::get_le16(v.bytes.data(), 456), 1001);
}

TEST(MessagePost, RunThatPostsNothingLeavesTheCountersAlone) {
  HostDir host(100, 7);
  ASSERT_TRUE(host.ok());
  host.add_mail("A.MSG", "To: {/ZZZ}\r\n\r\n");  // no such destination: deleted unposted
  std::string dir = host.path().string();
  g_host_dir = dir.c_str();
  g_watch_operation = recman::kGetGreaterOrEqual;  // the destination lookup
  g_watch_nth = 1;
  g_seen = 0;
  platform::set_record_manager_observer(change_counters_elsewhere);
  test_run::Result run = test_run::run(host.path());
  platform::set_record_manager_observer(nullptr);
  ASSERT_EQ(run.returned, 1);
  EXPECT_FALSE(host.has_mail("A.MSG"));
  EXPECT_EQ(host.variables().bytes, test_host::variables_record(500, 1000));
}

}  // namespace

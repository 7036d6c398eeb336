// The import benchmark's own parts: mail files old enough to import, floors that do all
// their work and leave nothing behind, bases kept between runs only when whole, and bases
// of every kind holding all their messages at the length asked for.
#include <sys/stat.h>

#include <ctime>

#include <gtest/gtest.h>

#include "bench/import_floors.h"
#include "bench/import_hosts.h"
#include "bench/mail_generator.h"
#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kForums = {"/GENERAL", "/SYSOPS"};

TEST(MailGenerator, FilesAreDeliveredAnHourAgo) {
  testsupport::TempDir dir;
  ASSERT_GT(bench::write_mail_files(dir.path().string(), 3, 1, kForums, 7), 0u);
  for (const char* name : {"00000001", "00000002", "00000003"}) {
    struct stat st;
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
    EXPECT_LE(st.st_mtime, std::time(nullptr) - bench::kDeliveredSecondsAgo + 5) << name;
  }
}

// Batches of 3 over 7 files: two whole batches and a short one.
TEST(ImportFloors, DurableBatchReadsEveryFileOnceAndLeavesNone) {
  testsupport::TempDir dir;
  fs::path in = dir / "IN";
  fs::create_directory(in);
  std::uint64_t bytes = bench::write_mail_files(in.string(), 7, 1, kForums, 7);
  std::string expected;
  for (const std::string& name : bench::sorted_names(in.string()))
    expected += testsupport::read_file(in / name);
  ASSERT_EQ(expected.size(), bytes);

  bench::durable_batch_floor(in.string(), (dir / "LOG").string(), 3);
  EXPECT_TRUE(fs::is_empty(in));
  EXPECT_EQ(testsupport::read_file(dir / "LOG"), expected);
}

TEST(ImportFloors, ReadAndUnlinkEmptiesTheDirectory) {
  testsupport::TempDir dir;
  ASSERT_GT(bench::write_mail_files(dir.path().string(), 5, 1, kForums, 7), 0u);
  bench::read_and_unlink_floor(dir.path().string());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ImportHosts, CachedBaseIsUsedOnlyWhenComplete) {
  testsupport::TempDir root, cache;
  bool built = false;
  fs::path base = bench::base_of(root.path(), cache.path(), 25, &built);
  EXPECT_TRUE(built);
  EXPECT_EQ(bench::record_count(base / "GALMSG.DAT"), 25u);

  EXPECT_EQ(bench::base_of(root.path(), cache.path(), 25, &built), base);
  EXPECT_FALSE(built);

  // A base cut short (no stamp of completion) is built again.
  fs::remove(base / "BASE-COMPLETE");
  EXPECT_EQ(bench::base_of(root.path(), cache.path(), 25, &built), base);
  EXPECT_TRUE(built);
  EXPECT_EQ(bench::record_count(base / "GALMSG.DAT"), 25u);

  fs::path host = bench::copy_host(root.path(), base);
  EXPECT_TRUE(fs::is_directory(host / "MHS" / "IN"));
  EXPECT_FALSE(fs::exists(host / "BASE-COMPLETE"));
  EXPECT_EQ(bench::record_count(host / "GALMSG.DAT"), 25u);
}

// The last record of a record-manager file, read back through the engine.
std::vector<std::uint8_t> last_record(const fs::path& file) {
  recman::Engine engine;
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::string name = file.string();
  name.resize(256, '\0');
  std::uint16_t length = 0;
  EXPECT_EQ(
      engine.call(recman::kOpen, position, nullptr, &length, name.data(), recman::kOpenReadOnly),
      recman::kSuccess)
      << file;
  std::vector<std::uint8_t> record(32768);
  length = static_cast<std::uint16_t>(record.size());
  std::uint8_t key[256] = {};
  EXPECT_EQ(engine.call(recman::kStepLast, position, record.data(), &length, key, 0),
            recman::kSuccess)
      << file;
  record.resize(length);
  engine.call(recman::kClose, position, nullptr, &length, nullptr, 0, 0);
  return record;
}

// Each way of making the host files, whole and short messages, and transactions that end
// on the last message, before it, and after every one.
TEST(ImportHosts, EveryKindOfBaseHoldsEveryMessageAtItsLength) {
  constexpr std::size_t kLine = 66;  // the length of each line of text, its CR included
  constexpr std::size_t kFiveLines = 5 * kLine;
  struct Case {
    const char* what;
    bench::BaseOptions options;
    const char* message_file;
    std::size_t length;
  };
  using recman::FileLayout;
  const Case cases[] = {
      {"own, short", {.per_transaction = 7}, "GALMSG.DAT", host::kMsgText + kFiveLines + 1},
      {"own, whole",
       {.text_room = true, .per_transaction = 3},
       "GALMSG.DAT",
       host::kMessageFixedLength + host::kMsgTextLimit + kFiveLines},
      {"common by Create, whole",
       {.layout = FileLayout::kCommon, .text_room = true, .per_transaction = 1},
       "GALMSG.db",
       host::kMessageFixedLength + host::kMsgTextLimit + kFiveLines},
      {"common by SQL, long text",
       {.layout = FileLayout::kCommon, .common_by_sql = true, .text_bytes = 1000},
       "GALMSG.db",
       host::kMsgText + 15 * kLine + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    bench::build_base(dir.path(), 7, c.options);
    EXPECT_TRUE(fs::exists(dir / c.message_file));
    EXPECT_EQ(fs::exists(dir / "GALMSG.DAT"), c.options.layout == FileLayout::kOwn);
    EXPECT_EQ(bench::record_count(dir / "GALMSG.DAT"), 7u);
    const std::vector<std::uint8_t> last = last_record(dir / "GALMSG.DAT");
    ASSERT_EQ(last.size(), c.length);
    EXPECT_EQ(host::get_le32(last.data(), host::kMsgNumber), 7u);
    const std::vector<std::uint8_t> variables = last_record(dir / "BBSVBL.DAT");
    ASSERT_EQ(variables.size(), static_cast<std::size_t>(host::kVariablesLength));
    EXPECT_EQ(host::get_le16(variables.data(), host::kVblMessageCount), 7u);
  }
}

}  // namespace

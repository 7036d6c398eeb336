// The import benchmark's own parts: mail files old enough to import, floors that do all
// their work and leave nothing behind, and bases kept between runs only when whole.
#include <sys/stat.h>

#include <ctime>

#include <gtest/gtest.h>

#include "bench/import_floors.h"
#include "bench/import_hosts.h"
#include "bench/mail_generator.h"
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

}  // namespace

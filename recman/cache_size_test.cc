// Settings::cache_kib: a page cache far smaller than a transaction's work. The work must
// stay out of the file until the commit (a spill mid-transaction writes the file under the
// lock and syncs the journal each time), commit whole, and abort leaving nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "recman/recman.h"
#include "testsupport/forwarding_vfs.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

int writes_to_file = 0;  // writes to FILE.DAT itself, not its journal

int count_writes(testsupport::Kind kind, const char* name) {
  const std::size_t n = std::strlen(name);
  if (kind == testsupport::kWrite && n >= 8 && std::strcmp(name + n - 8, "FILE.DAT") == 0)
    ++writes_to_file;
  return SQLITE_OK;
}

std::int16_t transaction(Engine& e, int op) {
  return e.call(op, nullptr, nullptr, nullptr, nullptr, 0);
}

// 200-byte records keyed by their first 6 bytes: 2,000 of them fill some 100 pages.
std::string record(int i) {
  std::string r(200, 'x');
  std::string key = std::to_string(100000 + i);
  r.replace(0, key.size(), key);
  return r;
}

TEST(CacheSize, ATransactionLargerThanTheCacheIsWrittenByItsCommitAlone) {
  testsupport::install_forwarding_vfs("recman-cache-size-shim", count_writes);
  for (const int end : {kEndTransaction, kAbortTransaction}) {
    SCOPED_TRACE(end == kEndTransaction ? "committed" : "aborted");
    test::ScratchDir dir;
    Settings settings;
    settings.cache_kib = 8;  // two pages of 4 KiB
    Engine e(settings);
    Block b{e};
    const std::string path = dir.file("FILE.DAT");
    ASSERT_EQ(test::create(e, path, test::file_spec(200, {{{1, 6}}})), kSuccess);
    ASSERT_EQ(b.open(path), kSuccess);
    ASSERT_EQ(b.insert(record(0)), kSuccess);

    ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
    writes_to_file = 0;
    for (int i = 1; i <= 2000; ++i) ASSERT_EQ(b.insert(record(i)), kSuccess);
    EXPECT_EQ(writes_to_file, 0);
    ASSERT_EQ(transaction(e, end), kSuccess);

    std::uint8_t stat[kStatDataLength] = {};
    ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
    const int expected = end == kEndTransaction ? 2001 : 1;
    EXPECT_EQ(stat[6] | stat[7] << 8, expected);
    // Reads through the small cache find records from all over the file.
    for (int i : {0, 1, 999, 2000}) {
      std::string r;
      const std::int16_t want = i < expected ? kSuccess : kKeyNotFound;
      EXPECT_EQ(b.get(kGetEqual, 0, record(i).substr(0, 6), &r), want) << i;
      if (want == kSuccess) {
        EXPECT_EQ(r, record(i));
      }
    }
    ASSERT_EQ(b.close(), kSuccess);
  }
  testsupport::uninstall_forwarding_vfs();
}

}  // namespace
}  // namespace recman

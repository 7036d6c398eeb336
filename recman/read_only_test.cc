// An Engine that only reads: it reads as any other, refuses every write, and leaves the
// directory of its files exactly as it found it: no mark of its own, no leftover of a
// dead connection removed, no journal played back or cleared away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/hot_journal.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;
using test::le;

constexpr Settings kReader{.busy_timeout_ms = 200, .read_only = true};

std::string record(int i) {
  return le(i, 4) + std::string(996, static_cast<char>('a' + i % 26));
}

// A file of 30 records, with what dead connections leave beside files: the mark of one
// (".recman-" and six characters, not locked) and a journal nobody wrote a header into.
struct Directory {
  test::ScratchDir dir;
  std::string path = dir.file("DATA.DAT");
  Directory() {
    Engine e;
    EXPECT_EQ(test::create(e, path, test::file_spec(1000, {{{1, 4, 0, kUnsignedBinary}}})),
              kSuccess);
    Block b{e};
    EXPECT_EQ(b.open(path), kSuccess);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(b.insert(record(i)), kSuccess);
  }
};

TEST(ReadOnly, ReadsAndChangesNothing) {
  Directory d;
  std::ofstream(d.dir.file(".recman-AbC123")).flush();
  std::ofstream(d.dir.file("OTHER.DAT-journal")) << std::string(512, '\0');
  const auto before = testsupport::directory_bytes(d.dir.path());

  Engine e(kReader);
  Block b{e};
  ASSERT_EQ(b.open(d.path), kSuccess);
  std::string found;
  ASSERT_EQ(b.get(kGetEqual, 0, le(7, 4), &found), kSuccess);
  EXPECT_EQ(found, record(7));
  // While the file is open nothing is made beside it either.
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(d.dir.path())), "");

  EXPECT_EQ(b.insert(record(99)), kAccessDenied);
  EXPECT_EQ(b.update(record(7)), kAccessDenied);
  EXPECT_EQ(b.op(kDelete, nullptr, 0), kAccessDenied);
  EXPECT_EQ(test::create(e, d.dir.file("NEW.DAT"), test::file_spec(4, {{{1, 4}}})), kAccessDenied);
  EXPECT_EQ(e.call(kBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
  EXPECT_EQ(b.insert(record(98)), kAccessDenied);
  EXPECT_EQ(e.call(kEndTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
  ASSERT_EQ(b.close(), kSuccess);
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(d.dir.path())), "");

  // A writer, by contrast, clears both leftovers away when it opens the file.
  Engine writer;
  Block w{writer};
  ASSERT_EQ(w.open(d.path), kSuccess);
  EXPECT_FALSE(std::filesystem::exists(d.dir.file(".recman-AbC123")));
}

TEST(ReadOnly, AHotJournalIsLeftAsItIsAndSaidSo) {
  Directory d;
  ASSERT_TRUE(testsupport::make_hot_journal(d.path, [](int i) { return record(1000 + i); }));
  const auto before = testsupport::directory_bytes(d.dir.path());

  Engine e(kReader);
  Block b{e};
  EXPECT_EQ(b.open(d.path), kAccessDenied);
  EXPECT_NE(e.last_reason().find("a journal of a write that was cut off"), std::string::npos)
      << e.last_reason();
  EXPECT_EQ(testsupport::differences(before, testsupport::directory_bytes(d.dir.path())), "");

  // A writer plays it back: the dead transaction's records are not there.
  Engine writer;
  Block w{writer};
  ASSERT_EQ(w.open(d.path), kSuccess);
  EXPECT_EQ(w.get(kGetEqual, 0, le(1000, 4)), kKeyNotFound);
  EXPECT_EQ(w.get(kGetEqual, 0, le(29, 4)), kSuccess);
  EXPECT_FALSE(std::filesystem::exists(d.path + "-journal"));
}

}  // namespace
}  // namespace recman

// An Engine Open of a classic Btrieve file: refused (30 read-only, 46 in a writing mode)
// with a line that says what the file is and how to convert it, and the file never given
// to SQLite, which would play a journal beside it back into it.
#include <gtest/gtest.h>

#include <string>

#include "recman/recman.h"
#include "testsupport/classic_samples.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace recman {
namespace {

namespace tc = testsupport::classic;

TEST(ClassicOpen, RefusedWithTheLineThatConvertsIt) {
  testsupport::TempDir dir;
  const std::string path = (dir / "GALMSG.DAT").string();
  const std::string bytes = tc::sample_c();
  ASSERT_TRUE(testsupport::write_file(path, bytes));
  // A journal as a killed SQLite writer leaves it: SQLite would roll it back into the file.
  std::string journal(512, '\0');
  journal.replace(0, 8, "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7");
  ASSERT_TRUE(testsupport::write_file(path + "-journal", journal));
  const std::string reason =
      "a classic Btrieve 6.x file, which the record manager does not open (only the recman "
      "utility reads it); convert it, keeping the classic file: mv " +
      path + " " + (dir / "GALMSG.BTR").string() + " && recman convert " +
      (dir / "GALMSG.BTR").string() + " " + path;
  Engine engine;
  const struct {
    std::int8_t mode;
    std::int16_t status;
  } kModes[] = {{kOpenReadOnly, kNotRecordManagerFile},
                {kOpenNormal, kAccessDenied},
                {kOpenAccelerated, kAccessDenied},
                {kOpenVerify, kAccessDenied},
                {kOpenExclusive, kAccessDenied}};
  for (const auto& m : kModes) {
    std::uint8_t block[kPositionBlockSize] = {};
    std::string key = path;
    std::uint16_t length = 0;
    EXPECT_EQ(engine.call(kOpen, block, nullptr, &length, key.data(), m.mode), m.status)
        << int{m.mode};
    EXPECT_EQ(engine.last_reason(), reason);
    EXPECT_EQ(engine.call(kStat, block, nullptr, &length, nullptr, 0), kFileNotOpen);
    EXPECT_EQ(engine.last_reason(), "");
  }
  EXPECT_EQ(testsupport::read_file(path), bytes);
  EXPECT_EQ(testsupport::read_file(path + "-journal"), journal);
}

}  // namespace
}  // namespace recman

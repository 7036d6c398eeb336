// Telling a classic file by its first bytes, and the names in the line that says how to
// convert one.
#include <gtest/gtest.h>

#include <string>

#include "recman/classic/control.h"
#include "recman/classic/probe.h"
#include "testsupport/classic_samples.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace recman::classic {
namespace {

namespace tc = testsupport::classic;

TEST(ClassicProbe, TellsBothVersionsAndNothingElse) {
  const std::string a = tc::sample_a(), c = tc::sample_c();
  auto version = [](std::string bytes) {
    return classic_version(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(version(a), 5);
  EXPECT_EQ(version(c), 6);
  // The mark of an SQLite file is these 15 characters and a zero byte, added apart because a
  // string made from a literal ends at the first zero.
  std::string sqlite = "SQLite format 3";
  sqlite += '\0';
  EXPECT_EQ(version(sqlite + std::string(100, '\0')), 0);
  EXPECT_EQ(version(std::string(512, '\0')), 0);  // no page size, no version code
  std::string code6 = a;
  // Byte 7 is the version code; the rest is still a 5.x file.
  code6[7] = 6;
  EXPECT_EQ(version(code6), 0);
  std::string odd_page = c;
  odd_page[8] = 1;  // 4097
  EXPECT_EQ(version(odd_page), 0);
  // Fifteen bytes are too few to tell by.
  EXPECT_EQ(version(a.substr(0, 15)), 0);

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::write_file(dir / "C.DAT", c));
  EXPECT_EQ(classic_file_version((dir / "C.DAT").string()), 6);
  // A missing file and a directory both give 0, as a file of another kind does.
  EXPECT_EQ(classic_file_version((dir / "none").string()), 0);
  EXPECT_EQ(classic_file_version(dir.path().string()), 0);
}

// The extension gives way to BTR in its own case. A dot in a directory's name or at the start of
// the file's name begins no extension, and a file already named BTR gets a further ending, so the
// kept name differs from the old one.
TEST(ClassicProbe, KeepsTheClassicFileUnderANameOfItsOwn) {
  const struct {
    const char* path;
    const char* kept;
  } kCases[] = {
      {"GALMSG.DAT", "GALMSG.BTR"},
      {"/srv/bbs/galmsg.dat", "/srv/bbs/galmsg.btr"},
      {"/srv/bbs.d/GALMSG", "/srv/bbs.d/GALMSG.btr"},
      {"OLD.BTR", "OLD.BTR.OLD"},
      {"old.Btr", "old.Btr.old"},
      {".hidden", ".hidden.btr"},
  };
  for (const auto& c : kCases) EXPECT_EQ(backup_name(c.path), c.kept) << c.path;
  EXPECT_EQ(shell_word("/srv/bbs/GALMSG.DAT"), "/srv/bbs/GALMSG.DAT");
  // A quote within single quotes is written by closing them, adding an escaped quote and opening
  // them again.
  EXPECT_EQ(shell_word("/srv/my bbs/it's.DAT"), "'/srv/my bbs/it'\\''s.DAT'");
  EXPECT_EQ(shell_word("a;b"), "'a;b'");
}

}  // namespace
}  // namespace recman::classic

#include "platform/dos_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace platform {
namespace {

TEST(CanonicalDosName, SplitsAndResolvesDotsWithoutTheDisk) {
  struct Case {
    const char* name;
    bool absolute;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"GALMS.MSG", false, {"GALMS.MSG"}},
      {"MHS\\IN\\0001", false, {"MHS", "IN", "0001"}},
      {"MHS/IN\\0001", false, {"MHS", "IN", "0001"}},
      {"\\A\\.\\B\\..\\C", true, {"A", "C"}},
      {"A\\\\B\\", false, {"A", "B"}},
      {"..\\X", false, {"..", "X"}},
      {"A\\..\\..\\B", false, {"..", "B"}},
      {"\\..\\X", true, {"X"}},
      {".", false, {}},
      {"\\", true, {}},
  };
  for (const Case& c : cases) {
    std::optional<DosName> n = canonical_dos_name(c.name);
    ASSERT_TRUE(n.has_value()) << c.name;
    EXPECT_EQ(n->absolute, c.absolute) << c.name;
    EXPECT_EQ(n->components, c.components) << c.name;
  }
}

TEST(CanonicalDosName, RefusesDriveLettersAndEmptyNames) {
  for (const char* name : {"C:\\GALMS.MSG", "c:GALMS.MSG", "Z:", ""}) {
    EXPECT_FALSE(canonical_dos_name(name).has_value()) << name;
    EXPECT_FALSE(map_dos_path(name).has_value()) << name;
  }
  // A colon elsewhere is just a character of the name.
  EXPECT_TRUE(canonical_dos_name("1:X").has_value());
}

// Runs each test in a fresh temporary directory as the current directory.
class DosPathOnDisk : public testsupport::InTempDir {
 protected:
  DosPathOnDisk() : InTempDir("pelrix_dos_path_") {}
  static void touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  static void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }
};

TEST_F(DosPathOnDisk, FindsTheCaseOfEachComponent) {
  touch("galms.msg");
  touch("BBSMAJOR.MSG");
  make_dir("Mhs");
  make_dir("Mhs/in");
  touch("Mhs/in/0001");
  struct Case {
    const char* dos_name;
    const char* host_path;
  };
  const Case cases[] = {
      {"galms.msg", "galms.msg"},
      {"GALMS.MSG", "galms.msg"},
      {"Galms.Msg", "galms.msg"},
      {"bbsmajor.msg", "BBSMAJOR.MSG"},
      {"MHS\\IN\\0001", "Mhs/in/0001"},
      {"mhs/IN/0001", "Mhs/in/0001"},
      {"MHS\\in/0001", "Mhs/in/0001"},
      {"MHS\\IN\\", "Mhs/in"},
      {".\\GALMS.MSG", "galms.msg"},
      {"MHS\\..\\GALMS.MSG", "galms.msg"},
      // Missing components are kept as written, and so is all below them.
      {"MHS\\IN\\NEW.TXT", "Mhs/in/NEW.TXT"},
      {"NODIR\\GALMS.MSG", "NODIR/GALMS.MSG"},
      {"MHS\\OUT\\0001", "Mhs/OUT/0001"},
      {".", "."},
  };
  for (const Case& c : cases) {
    std::optional<std::string> p = map_dos_path(c.dos_name);
    ASSERT_TRUE(p.has_value()) << c.dos_name;
    EXPECT_EQ(*p, c.host_path) << c.dos_name;
  }
}

TEST_F(DosPathOnDisk, AbsoluteNamesAreMappedFromTheRoot) {
  make_dir("Mhs");
  touch("Mhs/galms.msg");
  std::string dos = dir().string() + "\\MHS\\GALMS.MSG";
  EXPECT_EQ(map_dos_path(dos), dir().string() + "/Mhs/galms.msg");
}

TEST_F(DosPathOnDisk, AmbiguousCaseTakesTheFirstNameInByteOrder) {
  // Created in opposite orders so that the directory's own listing order cannot decide.
  for (const char* n : {"AMBIG.txt", "Ambig.txt", "ambig.TXT"}) touch(n);
  for (const char* n : {"other.TXT", "Other.txt", "OTHER.txt"}) touch(n);
  EXPECT_EQ(map_dos_path("ambig.txt"), "AMBIG.txt");
  EXPECT_EQ(map_dos_path("OTHER.TXT"), "OTHER.txt");
  // An exact match is taken even when names in other case sort before it.
  EXPECT_EQ(map_dos_path("ambig.TXT"), "ambig.TXT");
}

TEST_F(DosPathOnDisk, FoldsOnlyAsciiLetters) {
  touch("caf\xc3\xa9.txt");  // e-acute, whose capital is a different byte sequence
  EXPECT_EQ(map_dos_path("CAF\xc3\xa9.TXT"), "caf\xc3\xa9.txt");
  EXPECT_EQ(map_dos_path("CAF\xc3\x89.TXT"), "CAF\xc3\x89.TXT");
}

}  // namespace
}  // namespace platform

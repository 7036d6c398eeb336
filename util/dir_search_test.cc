// Directory search: DOS 8.3 matching, ordinary files only with attribute 0, the details
// in the find record, a stable order, and searches that files coming and going do not upset.
#include "util/dir_search.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void make_file(const std::string& name, std::size_t size = 0) {
    ASSERT_TRUE(testsupport::write_file(dir_ / name, std::string(size, 'x'))) << name;
  }

  std::string pattern(const std::string& last) const { return (dir_ / last).string(); }

  // Every name that a search for pattern delivers, in order.
  static std::vector<std::string> names(const std::string& pattern, std::uint16_t attributes = 0) {
    std::vector<std::string> found;
    FindRecord record{};
    for (int more = dir_first(&record, pattern.c_str(), attributes); more;
         more = dir_next(&record)) {
      found.emplace_back(find_name(record));
    }
    return found;
  }

  testsupport::TempDir temp_{"dir_search_"};
  const fs::path& dir_ = temp_.path();
};

using Names = std::vector<std::string>;

TEST_F(DirSearchTest, PatternsMatchAsDosMatchesShortNames) {
  for (const char* name : {"MAIL1.MSG", "mail2.msg", "README", "A.B", "X.Y", "LONGNAME9.TXT",
                           "TOOLONG.TEXT", "TWO.DOTS.X", "sp ace", "TRAIL.", "PLUS+.MSG"}) {
    make_file(name);
  }
  struct Case {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"*.*", {"A.B", "MAIL1.MSG", "README", "X.Y", "mail2.msg"}},
      {"*.msg", {"MAIL1.MSG", "mail2.msg"}},
      {"mail?.MSG", {"MAIL1.MSG", "mail2.msg"}},
      {"*", {"README"}},  // no extension only
      {"?.?", {"A.B", "X.Y"}},
      {"MAIL1.MS", {}},
      {"MAIL1.MS?", {"MAIL1.MSG"}},  // ? also matches the missing fourth position
      {"R*E", {"README"}},           // what follows * in its part is ignored
      {"readme", {"README"}},
      {"??????", {"README"}},
      {"?????", {}},
      {"*.M*", {"MAIL1.MSG", "mail2.msg"}},
      {"A.B", {"A.B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(pattern(c.pattern)), c.expected) << c.pattern;
  }
}

TEST_F(DirSearchTest, OnlyOrdinaryFilesAreFoundWithAttributeZero) {
  make_file("PLAIN.MSG");
  make_file(".HIDDEN");
  fs::create_directory(dir_ / "SUBDIR");
  fs::create_directory(dir_ / "SUB.DIR");
  fs::create_symlink(dir_ / "PLAIN.MSG", dir_ / "LINK.MSG");
  fs::create_symlink(dir_ / "SUBDIR", dir_ / "DIRLINK");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.MSG").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (dir_ / "SOCK").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  EXPECT_EQ(names(pattern("*.*")), Names{"PLAIN.MSG"});
  // The directory bit adds directories, never links, FIFOs or sockets.
  EXPECT_EQ(names(pattern("*.*"), 0x10), (Names{"PLAIN.MSG", "SUB.DIR", "SUBDIR"}));
  ::close(sock);
}

TEST_F(DirSearchTest, NothingFoundGivesZeroAndKeepsGivingZero) {
  fs::create_directory(dir_ / "ONLYDIRS");
  fs::create_directory(dir_ / "ONLYDIRS" / "INNER");
  FindRecord record{};
  EXPECT_EQ(dir_first(&record, pattern("ONLYDIRS\\*.*").c_str(), 0), 0);
  EXPECT_EQ(dir_next(&record), 0);
  EXPECT_EQ(dir_first(&record, pattern("MISSING\\*.*").c_str(), 0), 0);
  EXPECT_EQ(dir_first(&record, "C:\\*.*", 0), 0);
  EXPECT_EQ(dir_first(&record, (dir_.string() + "\\").c_str(), 0), 0);  // no name part

  make_file("ONE.MSG");
  ASSERT_EQ(dir_first(&record, pattern("*.*").c_str(), 0), 1);
  EXPECT_EQ(dir_next(&record), 0);
  EXPECT_EQ(dir_next(&record), 0);
}

TEST_F(DirSearchTest, DirectoryPartIsMappedLikeAnyDosName) {
  fs::create_directories(dir_ / "Mhs" / "In");
  make_file("Mhs/In/M1.MSG", 1);
  EXPECT_EQ(names(dir_.string() + "\\MHS\\IN\\*.*"), Names{"M1.MSG"});

  fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(names("mhs\\in\\*.*"), Names{"M1.MSG"});
  EXPECT_EQ(names("*.*"), Names{});  // the current directory holds only Mhs
  fs::current_path(before);
}

TEST_F(DirSearchTest, RecordHoldsSizeTimeDateAttributeAndName) {
  make_file("DATA.MSG", 1234);
  std::tm local{};
  local.tm_year = 1995 - 1900;
  local.tm_mon = 11;  // December
  local.tm_mday = 24;
  local.tm_hour = 18;
  local.tm_min = 45;
  local.tm_sec = 51;
  local.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = std::mktime(&local);
  ASSERT_EQ(::utime((dir_ / "DATA.MSG").c_str(), &times), 0);

  FindRecord record{};
  ASSERT_EQ(dir_first(&record, pattern("*.*").c_str(), 0), 1);
  EXPECT_EQ(find_size(record), 1234u);
  EXPECT_STREQ(find_name(record), "DATA.MSG");
  EXPECT_EQ(record.bytes[kFindAttribute], 0x20);
  EXPECT_EQ(record.bytes[kFindTime] | record.bytes[kFindTime + 1] << 8,
            18 * 2048 + 45 * 32 + 51 / 2);
  EXPECT_EQ(record.bytes[kFindDate] | record.bytes[kFindDate + 1] << 8,
            (1995 - 1980) * 512 + 12 * 32 + 24);
  // The bytes of a 43-byte record beyond the name's zero are zero.
  for (int i = kFindName + 9; i < 43; ++i) EXPECT_EQ(record.bytes[i], 0) << i;

  fs::permissions(dir_ / "DATA.MSG", fs::perms::owner_read | fs::perms::group_read);
  ASSERT_EQ(dir_first(&record, pattern("*.*").c_str(), 0), 1);
  EXPECT_EQ(record.bytes[kFindAttribute], 0x21);  // read-only
}

TEST_F(DirSearchTest, SizeFromTwoGibibytesUpReadsAsLargestSignedNumber) {
  for (auto [name, size] : {std::pair{"TWO.GIB", std::uintmax_t{0x80000000}},
                            std::pair{"FIVE.GIB", std::uintmax_t{5} << 30},
                            std::pair{"JUST.BLW", std::uintmax_t{0x7FFFFFFF}}}) {
    make_file(name);
    fs::resize_file(dir_ / name, size);  // sparse: no blocks are written
  }
  FindRecord record{};
  for (int more = dir_first(&record, pattern("*.*").c_str(), 0); more; more = dir_next(&record)) {
    EXPECT_EQ(find_size(record), 0x7FFFFFFFu) << find_name(record);
  }
}

TEST_F(DirSearchTest, FilesDeletedOrAddedDuringTheSearchDoNotDisturbIt) {
  for (const char* name : {"A.MSG", "B.MSG", "C.MSG", "D.MSG", "E.MSG"}) make_file(name);
  FindRecord record{};
  ASSERT_EQ(dir_first(&record, pattern("*.*").c_str(), 0), 1);
  EXPECT_STREQ(find_name(record), "A.MSG");
  fs::remove(dir_ / "A.MSG");  // the entry just delivered
  fs::remove(dir_ / "C.MSG");  // one still to come
  make_file("AA.MSG");         // sorts before the rest: would be next if re-read
  make_file("F.MSG");
  Names rest;
  while (dir_next(&record)) rest.emplace_back(find_name(record));
  EXPECT_EQ(rest, (Names{"B.MSG", "D.MSG", "E.MSG"}));
}

TEST_F(DirSearchTest, RemainingCountsWhatTheSearchHasStillToGive) {
  for (const char* name : {"A.MSG", "B.MSG", "C.MSG", "long-name.txt"}) make_file(name);
  FindRecord record{};
  ASSERT_EQ(dir_first(&record, pattern("*.*").c_str(), 0), 1);
  EXPECT_EQ(dir_remaining(record), 2);
  fs::remove(dir_ / "C.MSG");  // counted until the search comes to it
  ASSERT_EQ(dir_next(&record), 1);
  EXPECT_EQ(dir_remaining(record), 1);
  EXPECT_EQ(dir_next(&record), 0);
  EXPECT_EQ(dir_remaining(record), 0);
}

// A search reads its names a window at a time (a seam makes the window three names):
// every name is given once and in order across the windows, the count of what is still
// to come holds, an entry deleted before its window is read is passed over, and one
// added after dir_first is given only when it sorts after the window being given.
TEST_F(DirSearchTest, NamesComeInOrderAndOnceAcrossWindows) {
  struct Reset {
    ~Reset() { dir_search_set_window(0); }
  } reset;
  dir_search_set_window(3);
  Names all;
  for (int i = 9; i >= 0; --i) {
    const std::string name = "M" + std::to_string(i) + ".MSG";
    make_file(name);
    all.insert(all.begin(), name);
  }
  make_file("long-name.txt");
  EXPECT_EQ(names(pattern("*.MSG")), all);

  FindRecord record{};
  ASSERT_EQ(dir_first(&record, pattern("*.MSG").c_str(), 0), 1);
  EXPECT_STREQ(find_name(record), "M0.MSG");
  EXPECT_EQ(dir_remaining(record), 9);
  fs::remove(dir_ / "M1.MSG");  // in the window read
  fs::remove(dir_ / "M5.MSG");  // in a window still to be read
  make_file("M00.MSG");         // before the window being given: not given
  make_file("M55.MSG");         // after it: given in its window
  Names rest;
  std::vector<std::int32_t> remaining;
  while (dir_next(&record)) {
    rest.emplace_back(find_name(record));
    remaining.push_back(dir_remaining(record));
  }
  EXPECT_EQ(rest, (Names{"M2.MSG", "M3.MSG", "M4.MSG", "M55.MSG", "M6.MSG", "M7.MSG", "M8.MSG",
                         "M9.MSG"}));
  // After M2, what the first window's reading counted (M3 to M9); from M3 on, what each
  // later window's reading saw (M5 gone, M55 there).
  EXPECT_EQ(remaining, (std::vector<std::int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(dir_remaining(record), 0);
}

TEST_F(DirSearchTest, PassedOverNamesAreCountedAndGivenSorted) {
  for (const char* name : {"ok.msg", "z long", "a-long-name", ".hidden", "also.long.x"})
    make_file(name);
  fs::create_directory(dir_ / "a directory");
  Names passed;
  EXPECT_EQ(dir_passed_over(dir_.c_str(), &passed), 3);
  EXPECT_EQ(passed, (Names{"a-long-name", "also.long.x", "z long"}));
  EXPECT_EQ(dir_passed_over(dir_.c_str()), 3);
  EXPECT_EQ(dir_passed_over((dir_ / "missing").c_str(), &passed), 0);
}

TEST_F(DirSearchTest, InterleavedSearchesKeepTheirOwnPlace) {
  fs::create_directory(dir_ / "ONE");
  fs::create_directory(dir_ / "TWO");
  for (const char* name : {"1A", "1B", "1C"}) make_file(std::string("ONE/") + name, 1);
  for (const char* name : {"2A", "2B"}) make_file(std::string("TWO/") + name, 1);
  FindRecord one{}, two{};
  ASSERT_EQ(dir_first(&one, pattern("ONE\\*").c_str(), 0), 1);
  ASSERT_EQ(dir_first(&two, pattern("TWO\\*").c_str(), 0), 1);
  Names seen{find_name(one), find_name(two)};
  ASSERT_EQ(dir_next(&one), 1);
  seen.emplace_back(find_name(one));
  ASSERT_EQ(dir_next(&two), 1);
  seen.emplace_back(find_name(two));
  EXPECT_EQ(dir_next(&two), 0);
  ASSERT_EQ(dir_next(&one), 1);
  seen.emplace_back(find_name(one));
  EXPECT_EQ(dir_next(&one), 0);
  EXPECT_EQ(seen, (Names{"1A", "2A", "1B", "2B", "1C"}));

  // A record started afresh gives up the search it held.
  ASSERT_EQ(dir_first(&one, pattern("ONE\\*").c_str(), 0), 1);
  ASSERT_EQ(dir_first(&one, pattern("TWO\\*").c_str(), 0), 1);
  EXPECT_STREQ(find_name(one), "2A");
  ASSERT_EQ(dir_next(&one), 1);
  EXPECT_STREQ(find_name(one), "2B");
  EXPECT_EQ(dir_next(&one), 0);
}

TEST_F(DirSearchTest, ManyUnfinishedSearchesGiveWayToNewOnes) {
  for (const char* name : {"A", "B"}) make_file(name);
  std::vector<FindRecord> records(40);
  for (FindRecord& r : records) ASSERT_EQ(dir_first(&r, pattern("*").c_str(), 0), 1);
  // The newest searches still go on; the oldest have been given up and read as ended.
  EXPECT_EQ(dir_next(&records.back()), 1);
  EXPECT_STREQ(find_name(records.back()), "B");
  EXPECT_EQ(dir_next(&records.front()), 0);
}

}  // namespace

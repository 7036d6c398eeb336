/*
 * Writes small option files into a temporary directory and checks what msg_option and
 * msg_option_word return for them. A table of file contents drives both readers over the same
 * bytes, since they share one scanner and differ in buffer size and in whether white space inside
 * a value is kept. The remaining tests cover what the table cannot show: names longer than a
 * buffer, how files are found and closed, and how long a returned pointer keeps its text.
 */
#include "import/options.h"

#include <dirent.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace {

// Runs each test in a fresh temporary directory as the current directory.
class OptionFiles : public testsupport::InTempDir {
 protected:
  OptionFiles() : InTempDir("pelrix_options_") {}
  // Returns void because ASSERT_TRUE needs that; a failed write ends only this helper and marks
  // the test failed.
  static void write_file(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testsupport::write_file(name, bytes)) << name;
  }
};

// Copies the result, so that comparisons go by content and a null pointer stays distinct from an
// empty value.
std::optional<std::string> text(const char* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

TEST_F(OptionFiles, ScanAndStoreRules) {
  const std::string sixty(60, 'x');
  struct Case {
    const char* what;
    std::string content;
    const char* name;
    std::optional<std::string> value;  // from msg_option
    std::optional<std::string> word;   // from msg_option_word
  };
  // After a skipped value the buffer still holds the old name, and only white space lets the next
  // byte clear it. So A{1}B{2} reaches its second brace with "AB", while the blank in A {1}B{2}
  // leaves just "B". The zero byte row gives its length, 23, because a plain literal would end at
  // the zero.
  const Case cases[] = {
      {"plain", "GTWNME {MHSGATE}", "GTWNME", "MHSGATE", "MHSGATE"},
      {"name in other case", "Gateway name\r\ngtwnme {MHSGATE}\r\n", "GTWNME", "MHSGATE",
       "MHSGATE"},
      {"name joined to its brace", "INMSG{MHS\\IN}", "INMSG", "MHS\\IN", "MHS\\IN"},
      {"line end between name and brace", "OUTBSZ\r\n{32000}", "OUTBSZ", "32000", "32000"},
      {"blanks around the value", "GTWNME { gate }", "GTWNME", " gate ", "gate"},
      {"two numbers", "OUTBSZ {100 32000}", "OUTBSZ", "100 32000", "32000"},
      {"line end inside the value", "X {one\r\ntwo}", "X", "one\r\ntwo", "two"},
      {"60 characters", "X {" + sixty + "}", "X", std::string(50, 'x'), std::string(11, 'x')},
      {"empty value", "GTWNME{}", "GTWNME", "", ""},
      {"white space value", "X { \t\r\n }", "X", " \t\r\n ", ""},
      {"tilde before brace", "X {a~}b} rest}", "X", "a}b", "a}b"},
      {"tilde before tilde", "X {a~~b}", "X", "a~b", "a~b"},
      {"tilde before blank", "X {1~ 2}", "X", "1 2", "2"},
      {"tilde in a skipped value", "Y {~}X{bad}} X {good}", "X", "good", "good"},
      {"joined after a joined value", "A{1}B{2}", "B", std::nullopt, std::nullopt},
      {"the joined word is the name", "A{1}B{2}", "AB", "2", "2"},
      {"separated after a spaced value", "A {1}B{2}", "B", "2", "2"},
      {"ends inside the value", "X {abc def", "X", "abc def", "def"},
      {"ends after a tilde", "X {abc~", "X", "abc", "abc"},
      {"occurs twice", "X {first} X {second}", "X", "first", "first"},
      {"absent", "GTWNME {MHSGATE}", "INMSG", std::nullopt, std::nullopt},
      {"prefix of a name is not the name", "GTWNMEX {a} GTWNM {b}", "GTWNME", std::nullopt,
       std::nullopt},
      {"ends inside a skipped value", "Y {never closed X {v}", "X", std::nullopt, std::nullopt},
      {"empty file", "", "X", std::nullopt, std::nullopt},
      // A zero byte is part of the word: "GT", a zero and more is not the name GT.
      {"zero byte in a name", std::string("GT\0JUNK {bad} GT {good}", 23), "GT", "good", "good"},
  };
  for (const Case& c : cases) {
    write_file("GALMS.MSG", c.content);
    EXPECT_EQ(text(msg_option("GALMS.MSG", c.name)), c.value) << c.what;
    EXPECT_EQ(text(msg_option_word("GALMS.MSG", c.name)), c.word) << c.what;
  }
}

TEST_F(OptionFiles, ANameLongerThanTheBufferNeverMatches) {
  // Cut to 11 characters, the first name would read as the second.
  write_file("BBSMAJOR.MSG", "ABCDEFGHIJKL {1} ABCDEFGHIJK {2}");
  EXPECT_STREQ(msg_option_word("BBSMAJOR.MSG", "ABCDEFGHIJK"), "2");
  // Fifty characters fill the buffer without a drop, so that name can still match; the 51st, N,
  // sets the cut mark, which rejects the first option although the stored text is equal.
  const std::string fifty(50, 'n');
  write_file("BBSMAJOR.MSG", fifty + "N {1} " + fifty + " {2}");
  EXPECT_STREQ(msg_option("BBSMAJOR.MSG", fifty.c_str()), "2");
}

TEST_F(OptionFiles, FileNameIsFoundInAnyCase) {
  // The scanner passes the file name on unchanged, so on a case-sensitive file system the match
  // depends on platform::file_open_read.
  write_file("galms.msg", "INMSG {mhs\\in}");
  EXPECT_STREQ(msg_option("GALMS.MSG", "INMSG"), "mhs\\in");
  EXPECT_STREQ(msg_option_word("GALMS.MSG", "INMSG"), "mhs\\in");
}

TEST_F(OptionFiles, MissingFileGivesNoValue) {
  EXPECT_EQ(msg_option("GALMS.MSG", "INMSG"), nullptr);
  EXPECT_EQ(msg_option_word("BBSMAJOR.MSG", "OUTBSZ"), nullptr);
}

TEST_F(OptionFiles, EachReaderKeepsItsOwnBuffer) {
  write_file("GALMS.MSG", "GTWNME {MHSGATE} INMSG {MHS\\IN}");
  write_file("BBSMAJOR.MSG", "OUTBSZ {32000}");
  const char* gateway = msg_option("GALMS.MSG", "GTWNME");
  const char* size = msg_option_word("BBSMAJOR.MSG", "OUTBSZ");
  EXPECT_STREQ(gateway, "MHSGATE");
  EXPECT_STREQ(size, "32000");
  // EXPECT_EQ compares the two addresses here, not the text; gateway therefore reads as the new
  // value in the next check without being assigned.
  EXPECT_EQ(msg_option("GALMS.MSG", "INMSG"), gateway);  // the next call reuses the buffer
  EXPECT_STREQ(gateway, "MHS\\IN");
  EXPECT_STREQ(size, "32000");
}

// The count includes the "." and ".." entries and the descriptor opendir itself uses, so only the
// difference between two calls has meaning.
int open_descriptors() {
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (::readdir(d) != nullptr) ++count;
  ::closedir(d);
  return count;
}

TEST_F(OptionFiles, TheFileIsClosedOnEveryPath) {
  write_file("GALMS.MSG", "A {1} B {2");
  const int before = open_descriptors();
  // Rules out the -1 of a failed opendir, which would equal itself at the end and let the test
  // pass unmeasured.
  ASSERT_GT(before, 0);
  for (int i = 0; i < 3; ++i) {
    msg_option("GALMS.MSG", "A");  // found
    msg_option("GALMS.MSG", "B");  // found, file ends inside the value
    msg_option("GALMS.MSG", "C");  // absent
    msg_option_word("GALMS.MSG", "A");
    msg_option_word("GALMS.MSG", "C");
    msg_option_word("MISSING.MSG", "C");  // not opened
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace

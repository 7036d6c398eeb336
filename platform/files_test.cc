#include "platform/files.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/dir_changes.h"
#include "platform/process.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

using testsupport::read_file;
using testsupport::write_file;

// Runs each test in a fresh temporary directory as the current directory.
class Files : public testsupport::InTempDir {
 protected:
  Files() : InTempDir("pelrix_files_") {}
};

TEST_F(Files, ReadsRawBytesThroughTheDosName) {
  write_file("data.txt", std::string("a\r\n\x1a\xff", 5));
  File* f = file_open_read("DATA.TXT");
  ASSERT_NE(f, nullptr);
  std::string got;
  for (int c; (c = file_getc(f)) != -1;) got += static_cast<char>(c);
  EXPECT_EQ(got, std::string("a\r\n\x1a\xff", 5));  // no text-mode translation, 0xFF is data
  EXPECT_EQ(file_getc(f), -1);
  file_close(f);
}

TEST_F(Files, OpenReadRefusesWhatIsNotARegularFile) {
  write_file("real.txt", "x");
  std::filesystem::create_symlink("real.txt", "link.txt");
  std::filesystem::create_directory("adir");
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  EXPECT_EQ(file_open_read("link.txt"), nullptr);
  EXPECT_EQ(file_open_read("ADIR"), nullptr);
  EXPECT_EQ(file_open_read("PIPE"), nullptr);  // and does not wait for a writer
  EXPECT_EQ(file_open_read("MISSING.TXT"), nullptr);
  EXPECT_EQ(file_open_read("C:\\REAL.TXT"), nullptr);
  // A link earlier in the path is followed; only the last component must not be one.
  std::filesystem::create_directory("realdir");
  write_file("realdir/in.txt", "y");
  std::filesystem::create_directory_symlink("realdir", "linkdir");
  File* f = file_open_read("LINKDIR\\IN.TXT");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(file_getc(f), 'y');
  file_close(f);
}

// A mail file opened by its entry name at its directory held open: the same refusals as
// an open by DOS name, its facts at the open without asking again, and its end met once.
TEST_F(Files, OpenReadInAHeldDirectory) {
  std::filesystem::create_directory("in");
  write_file("in/a.msg", "abc");
  std::filesystem::create_symlink("a.msg", "in/link");
  std::filesystem::create_directory("in/sub");
  ASSERT_EQ(::mkfifo("in/pipe", 0644), 0);
  write_file("b.msg", "outside");
  OpenDirectory* dir = directory_open("IN");
  ASSERT_NE(dir, nullptr);
  for (const char* name : {"link", "sub", "pipe", "missing", "../b.msg", "A.MSG"})
    EXPECT_EQ(file_open_read_in(dir, name, name), nullptr) << name;

  File* f = file_open_read_in(dir, "a.msg", "IN\\A.MSG");
  ASSERT_NE(f, nullptr);
  FileFacts now{};
  ASSERT_TRUE(file_facts(f, &now));
  const FileFacts opened = file_open_facts(f);
  EXPECT_EQ(opened.size, 3u);
  EXPECT_EQ(opened.links, 1u);
  EXPECT_EQ(opened.modified_ns, now.modified_ns);
  char text[16] = {};
  EXPECT_EQ(file_read(f, text, sizeof text), 3u);
  EXPECT_STREQ(text, "abc");
  // Appended after its end was met: the stream stays at its end; the facts show it.
  std::ofstream("in/a.msg", std::ios::app) << "def";
  EXPECT_EQ(file_getc(f), -1);
  ASSERT_TRUE(file_facts(f, &now));
  EXPECT_EQ(now.size, 6u);
  EXPECT_EQ(file_open_facts(f).size, 3u);
  file_close(f);
  directory_close(dir);
}

TEST_F(Files, GetsBehavesAsFgets) {
  write_file("lines", "ab\ncdefgh");
  File* f = file_open_read("lines");
  ASSERT_NE(f, nullptr);
  char buf[8];
  ASSERT_TRUE(file_gets(f, buf, 4));
  EXPECT_STREQ(buf, "ab\n");
  ASSERT_TRUE(file_gets(f, buf, 4));
  EXPECT_STREQ(buf, "cde");  // size - 1 bytes, then the zero
  ASSERT_TRUE(file_gets(f, buf, 8));
  EXPECT_STREQ(buf, "fgh");  // the last line needs no line feed
  std::strcpy(buf, "keep");
  EXPECT_FALSE(file_gets(f, buf, 8));
  EXPECT_STREQ(buf, "keep");
  EXPECT_FALSE(file_gets(f, buf, 0));
  file_close(f);
}

TEST_F(Files, PeekGivesTheNextByteAndLeavesIt) {
  write_file("two", "\r\n");
  File* f = file_open_read("TWO");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(file_peek(f), '\r');
  EXPECT_EQ(file_getc(f), '\r');
  EXPECT_EQ(file_peek(f), '\n');
  char buf[4];
  EXPECT_EQ(file_read(f, buf, 4), 1u);  // the byte peeked at is read as any other
  EXPECT_EQ(file_peek(f), -1);
  file_close(f);
}

// A file's facts come from the open file: a rename does not change them, a write does.
TEST_F(Files, FactsTellSizeLinksAndTheLastChange) {
  // File times come from the kernel's coarse clock, which may lag the real time a little.
  constexpr std::int64_t kCoarse = 50'000'000;
  const std::int64_t written_at = now_ns();
  write_file("m", "abc");
  File* f = file_open_read("M");
  ASSERT_NE(f, nullptr);
  FileFacts before{};
  ASSERT_TRUE(file_facts(f, &before));
  EXPECT_EQ(before.size, 3u);
  EXPECT_EQ(before.links, 1u);
  EXPECT_GE(before.modified_ns, written_at - kCoarse);
  EXPECT_LE(before.modified_ns, now_ns());
  std::filesystem::rename("m", "n");
  FileFacts renamed{};
  ASSERT_TRUE(file_facts(f, &renamed));
  EXPECT_EQ(renamed.modified_ns, before.modified_ns);
  std::filesystem::create_hard_link("n", "o");
  write_file("n", "abcd");
  FileFacts written{};
  ASSERT_TRUE(file_facts(f, &written));
  EXPECT_EQ(written.size, 4u);
  EXPECT_EQ(written.links, 2u);
  EXPECT_GE(written.modified_ns, before.modified_ns);
  file_close(f);
}

// The log's lines go to the end of the file as it is when each is written, and each
// is out once its line feed is written, before the log is closed.
TEST_F(Files, LogLinesGoToTheEndOfTheFileWhole) {
  File* log = file_open_log("PELRIX.LOG");
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(file_write(log, "one\n", 4));
  EXPECT_EQ(read_file("PELRIX.LOG"), "one\n");
  File* other = file_open_append("PELRIX.LOG");  // another writer meanwhile
  ASSERT_NE(other, nullptr);
  file_write(other, "two\n", 4);
  file_close(other);
  ASSERT_TRUE(file_write(log, "thr", 3));
  ASSERT_TRUE(file_write(log, "ee\n", 3));
  EXPECT_EQ(read_file("PELRIX.LOG"), "one\ntwo\nthree\n");
  EXPECT_TRUE(file_close(log));
}

TEST_F(Files, ReadGivesTheCountActuallyRead) {
  write_file("block", "0123456789");
  File* f = file_open_read("BLOCK");
  ASSERT_NE(f, nullptr);
  char buf[8];
  EXPECT_EQ(file_read(f, buf, 8), 8u);
  EXPECT_EQ(file_read(f, buf, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(file_read(f, buf, 8), 0u);
  file_close(f);
}

TEST_F(Files, AppendCreatesThenAddsRawBytes) {
  File* f = file_open_append("CATASTRO.TXT");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(file_write(f, "one\r\n", 5));
  file_close(f);
  f = file_open_append("catastro.txt");  // the same file, found in its written case
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(file_write(f, "two\n", 4));
  file_close(f);
  EXPECT_EQ(read_file("CATASTRO.TXT"), "one\r\ntwo\n");
  EXPECT_FALSE(std::filesystem::exists("catastro.txt"));
}

TEST_F(Files, DeleteRemovesTheFileFoundIgnoringCase) {
  std::filesystem::create_directories("mhs/in");
  write_file("mhs/in/0001", "mail");
  EXPECT_TRUE(file_delete("MHS\\IN\\0001"));
  EXPECT_FALSE(std::filesystem::exists("mhs/in/0001"));
  EXPECT_FALSE(file_delete("MHS\\IN\\0001"));
  EXPECT_FALSE(file_delete("C:\\MHS\\IN\\0002"));
}

void mark_exit() {
  File* f = file_open_append("exit.mark");
  if (f == nullptr) return;
  file_write(f, "ran", 3);
  file_close(f);
}

TEST_F(Files, ExitProcessRunsExitFunctionsAndFlushesOpenFiles) {
  EXPECT_EXIT(
      {
        at_process_exit(mark_exit);
        File* f = file_open_append("LOG.TXT");
        if (f != nullptr) file_write(f, "unflushed", 9);
        exit_process(90);  // the file is never closed
      },
      ::testing::ExitedWithCode(90), "");
  EXPECT_EQ(read_file("LOG.TXT"), "unflushed");
  EXPECT_EQ(read_file("exit.mark"), "ran");
}

}  // namespace
}  // namespace platform

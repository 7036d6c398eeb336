// Renames that never replace, directory syncs, and the seam that refuses a change.
#include "platform/dir_changes.h"

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

using testsupport::read_file;
using testsupport::write_file;

class DirChanges : public testsupport::InTempDir {
 protected:
  DirChanges() : InTempDir("pelrix_dirchanges_") {}
  void TearDown() override {
    set_change_refusal(nullptr);
    InTempDir::TearDown();
  }
};

bool refuse_keep(const char* dos_name) {
  return std::strstr(dos_name, "KEEP") != nullptr;
}

TEST_F(DirChanges, RenameNeverReplacesAnEntry) {
  std::filesystem::create_directory("in");
  write_file("in/a", "first");
  write_file("in/b", "second");
  EXPECT_FALSE(rename_new("IN\\A", "IN\\b"));
  EXPECT_STREQ(change_error_text(), std::strerror(EEXIST));
  EXPECT_EQ(read_file("in/a"), "first");
  EXPECT_EQ(read_file("in/b"), "second");

  EXPECT_TRUE(rename_new("IN\\A", "IN\\.claim.a"));
  EXPECT_FALSE(entry_exists("IN\\A"));
  EXPECT_EQ(read_file("in/.claim.a"), "first");
  EXPECT_FALSE(rename_new("IN\\MISSING", "IN\\c"));
  EXPECT_FALSE(std::filesystem::exists("in/c"));
}

TEST_F(DirChanges, SeamRefusesRenameAndDelete) {
  write_file("KEEP.MSG", "x");
  set_change_refusal(refuse_keep);
  EXPECT_FALSE(rename_new("KEEP.MSG", "OTHER.MSG"));
  EXPECT_STREQ(change_error_text(), std::strerror(EACCES));  // as the system refuses it
  EXPECT_FALSE(file_delete("KEEP.MSG"));
  EXPECT_EQ(read_file("KEEP.MSG"), "x");
  EXPECT_FALSE(std::filesystem::exists("OTHER.MSG"));
  set_change_refusal(nullptr);
  EXPECT_TRUE(file_delete("KEEP.MSG"));
  EXPECT_FALSE(entry_exists("KEEP.MSG"));
}

TEST_F(DirChanges, OpenDirectoryChangesEntriesByName) {
  std::filesystem::create_directory("in");
  write_file("in/a", "first");
  write_file("in/b", "second");
  write_file("in/KEEP", "kept");
  OpenDirectory* dir = directory_open("IN");
  ASSERT_NE(dir, nullptr);
  EXPECT_FALSE(directory_rename_new(dir, "a", "b"));
  EXPECT_TRUE(directory_rename_new(dir, "a", ".claim.a"));
  EXPECT_EQ(read_file("in/.claim.a"), "first");
  EXPECT_FALSE(std::filesystem::exists("in/a"));
  EXPECT_TRUE(directory_remove(dir, ".claim.a"));
  EXPECT_FALSE(directory_remove(dir, ".claim.a"));
  EXPECT_TRUE(directory_sync(dir));
  // The seam sees the directory's DOS name before the entry's.
  set_change_refusal([](const char* dos_name) { return std::strcmp(dos_name, "IN\\KEEP") == 0; });
  EXPECT_FALSE(directory_rename_new(dir, "KEEP", "moved"));
  EXPECT_FALSE(directory_remove(dir, "KEEP"));
  EXPECT_TRUE(directory_remove(dir, "b"));
  EXPECT_EQ(read_file("in/KEEP"), "kept");
  directory_close(dir);
  EXPECT_EQ(directory_open("MISSING"), nullptr);
}

TEST_F(DirChanges, SyncNeedsADirectory) {
  std::filesystem::create_directory("in");
  write_file("plain", "x");
  EXPECT_TRUE(sync_directory("IN"));
  EXPECT_TRUE(sync_directory("."));
  EXPECT_FALSE(sync_directory("MISSING"));
  EXPECT_FALSE(sync_directory("PLAIN"));
}

// The probe makes and removes a file; the test of the rights changes nothing. Both are
// refused through the seam by the probe's name, and neither leaves anything behind.
TEST_F(DirChanges, WritableDirectoriesAreToldWithOrWithoutAProbe) {
  std::filesystem::create_directories("mhs/in");
  write_file("plain", "x");
  EXPECT_TRUE(directory_probe("MHS\\IN", ".probe"));
  EXPECT_TRUE(directory_probe("", ".probe"));
  EXPECT_TRUE(directory_writable("MHS\\IN", ".probe"));
  EXPECT_TRUE(file_writable("PLAIN"));
  EXPECT_TRUE(std::filesystem::is_empty("mhs/in"));

  EXPECT_FALSE(directory_probe("MISSING", ".probe"));
  EXPECT_STREQ(change_error_text(), std::strerror(ENOENT));
  EXPECT_FALSE(directory_probe("PLAIN", ".probe"));
  EXPECT_FALSE(directory_writable("MISSING", ".probe"));
  EXPECT_FALSE(file_writable("NONE"));

  set_change_refusal([](const char* dos_name) {
    return std::strcmp(dos_name, "MHS\\IN\\.probe") == 0 || std::strcmp(dos_name, "PLAIN") == 0;
  });
  EXPECT_FALSE(directory_probe("MHS\\IN", ".probe"));
  EXPECT_STREQ(change_error_text(), std::strerror(EACCES));
  EXPECT_FALSE(directory_writable("MHS\\IN", ".probe"));
  EXPECT_FALSE(file_writable("PLAIN"));
  EXPECT_TRUE(directory_probe("", ".probe"));  // the host directory is not refused
  EXPECT_TRUE(std::filesystem::is_empty("mhs/in"));
}

// A probe that a killed run (or a power cut) left between making and removing it goes
// with the next probe.
TEST_F(DirChanges, AProbeLeftBehindGoesWithTheNextOne) {
  std::filesystem::create_directories("mhs/in");
  write_file("mhs/in/.probe", "");
  EXPECT_TRUE(directory_probe("MHS\\IN", ".probe"));
  EXPECT_TRUE(std::filesystem::is_empty("mhs/in"));
}

}  // namespace
}  // namespace platform

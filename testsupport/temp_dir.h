// For tests: a fresh temporary directory that goes with everything in it at the end, and
// a fixture that runs each test with such a directory as the current directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace testsupport {

// A new directory under TMPDIR (or /tmp), named prefix and six random characters; it is
// removed with all it holds when the object goes. path() is empty when none could be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "pelrix_test_") {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
    if (ec) parent = "/tmp";
    std::string pattern = std::filesystem::absolute(parent / (prefix + "XXXXXX"), ec).string();
    if (!ec && ::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // A test may have taken the owner's rights away to provoke a failure.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of name inside the directory.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Each test runs in a fresh TempDir as the current directory; the previous current
// directory is put back before the directory goes.
class InTempDir : public ::testing::Test {
 protected:
  explicit InTempDir(const std::string& prefix = "pelrix_test_") : temp_(prefix) {}

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty()) << "no temporary directory";
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_.path());
  }
  void TearDown() override {
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
  }

  // The directory, absolute.
  const std::filesystem::path& dir() const { return temp_.path(); }

 private:
  TempDir temp_;
  std::filesystem::path old_cwd_;
};

}  // namespace testsupport

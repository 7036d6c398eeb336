// Shared by the layer's tests: each test runs in a fresh temporary directory with a
// fresh layer state, makes its record-manager files through btv_create, and runs its
// fatal cases in a child process with the screen, keyboard and clock in memory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/btrieve.h"
#include "platform/clock.h"
#include "platform/memory_console.h"
#include "platform/record_manager.h"
#include "testsupport/file_bytes.h"

namespace btv_test {

struct Segment {
  std::uint16_t position;  // 1-based
  std::uint16_t length;
  std::uint16_t flags;  // 0x01 duplicates, 0x02 modifiable, 0x10 segmented, ...
};

inline constexpr std::uint16_t kDuplicates = 0x01;
inline constexpr std::uint16_t kModifiable = 0x02;
inline constexpr std::uint16_t kSegmented = 0x10;
inline constexpr std::uint16_t kVariableRecords = 0x0001;

inline void put_word(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A Create specification: the file header and one 16-byte block per key segment.
inline std::vector<std::uint8_t> file_spec(std::uint16_t record_length,
                                           const std::vector<Segment>& segments,
                                           std::uint16_t file_flags = 0) {
  std::vector<std::uint8_t> spec(16 + 16 * segments.size(), 0);
  std::uint16_t keys = 0;
  for (const Segment& s : segments) {
    if ((s.flags & kSegmented) == 0) ++keys;
  }
  put_word(spec, 0, record_length);
  put_word(spec, 2, 512);
  put_word(spec, 4, keys);
  put_word(spec, 10, file_flags);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    put_word(spec, 16 + 16 * i, segments[i].position);
    put_word(spec, 16 + 16 * i + 2, segments[i].length);
    put_word(spec, 16 + 16 * i + 4, segments[i].flags);
  }
  return spec;
}

// key_number as Create takes it: 0 creates over an existing file, -1 refuses one.
inline void create_file(const char* name, std::uint16_t record_length,
                        const std::vector<Segment>& segments, std::uint16_t file_flags = 0,
                        std::int16_t key_number = 0) {
  std::vector<std::uint8_t> spec = file_spec(record_length, segments, file_flags);
  btv_create(name, spec.data(), static_cast<std::uint16_t>(spec.size()), key_number);
}

// A record of the given length: the text at its start, zero bytes after it.
inline std::vector<std::uint8_t> record(std::size_t length, const char* text) {
  std::vector<std::uint8_t> bytes(length, 0);
  std::memcpy(bytes.data(), text, std::min(length, std::strlen(text)));
  return bytes;
}

inline void reset_layer() {
  current_file = nullptr;
  for (BtvFile*& entry : selection_stack) entry = nullptr;
  open_mode = 0;
  btv_status = 0;
  last_data_length = 0;
  btrieve_present = false;
  btrieve_absent = false;
  platform::set_record_manager_present(true);
  platform::set_record_manager_observer(nullptr);
}

// Child side of a death test: nothing reaches the real terminal, the log gets a fixed
// date and time.
inline void quiet_fatal_screen() {
  static platform::MemoryScreen screen;
  static platform::MemoryKeyboard keyboard;
  static platform::FixedClock fixed({1993, 4, 5, 1}, {10, 20, 30, 0});
  platform::set_screen(&screen);
  platform::set_keyboard(&keyboard);
  platform::set_clock(&fixed);
}

// Death tests run in "threadsafe" style: the child is a fresh process that repeats the
// test from its start, so it never shares an open record-manager file with the parent.
// Its temporary directory lies inside the parent's (named by this variable while the
// death test runs), which is where the parent finds the child's CATASTRO.TXT.
inline constexpr const char* kParentDirVariable = "PELRIX_DB_TEST_PARENT_DIR";

// The messages of a CATASTRO.TXT, without the CR LF that ends each line and without
// the date and time in front of it.
inline std::vector<std::string> logged_messages(const std::filesystem::path& log) {
  const std::string text = testsupport::read_file(log);
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::size_t after_date = line.find(' ');
    std::size_t after_time =
        after_date == std::string::npos ? std::string::npos : line.find(' ', after_date + 1);
    messages.push_back(after_time == std::string::npos ? line : line.substr(after_time + 1));
    start = end + 2;
  }
  return messages;
}

// Parent side, before the death test: no earlier child's directory is left over.
inline void prepare_death_test() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.is_directory()) std::filesystem::remove_all(entry.path());
  }
  setenv(kParentDirVariable, std::filesystem::current_path().c_str(), 1);
}

// Parent side, after the death test: the messages the child logged.
inline std::vector<std::string> child_messages() {
  unsetenv(kParentDirVariable);
  std::vector<std::string> messages;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::path log = entry.path() / "CATASTRO.TXT";
    if (entry.is_directory() && std::filesystem::exists(log)) {
      for (std::string& m : logged_messages(log)) messages.push_back(std::move(m));
    }
  }
  return messages;
}

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* parent = std::getenv(kParentDirVariable);
    std::string pattern = std::string(parent ? parent : "/tmp") + "/pelrix_db_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    reset_layer();
  }

  void TearDown() override {
    for (BtvFile* file : open_files_) btv_close(file);
    reset_layer();
    unsetenv(kParentDirVariable);
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  BtvFile* open_file(const char* name, std::uint16_t record_length) {
    BtvFile* file = btv_open(name, record_length);
    open_files_.push_back(file);
    return file;
  }

  void close_file(BtvFile* file) {
    std::erase(open_files_, file);
    btv_close(file);
  }

  std::filesystem::path dir_;
  std::filesystem::path old_dir_;
  std::vector<BtvFile*> open_files_;
};

}  // namespace btv_test

// Runs the statement in a child that must end through fatal_error with exit status 90,
// having appended exactly the given message to its CATASTRO.TXT.
#define EXPECT_FATAL(statement, message)                                        \
  do {                                                                          \
    ::btv_test::prepare_death_test();                                           \
    EXPECT_EXIT(                                                                \
        {                                                                       \
          ::btv_test::quiet_fatal_screen();                                     \
          statement;                                                            \
        },                                                                      \
        ::testing::ExitedWithCode(90), "");                                     \
    EXPECT_EQ(::btv_test::child_messages(), std::vector<std::string>{message}); \
  } while (0)

// For the tests of the recman utility: a scratch directory with a description of
// message-like records, sequential files built from records, and the utility run in the
// test's own process with its output and messages kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"
#include "tools/commands.h"

namespace recman_tools::test {

namespace fs = std::filesystem;

inline void write_text(const fs::path& p, const std::string& text) {
  ASSERT_TRUE(testsupport::write_file(p, text)) << p;
}

inline std::string sequential(const std::vector<std::string>& records, bool blank = false,
                              bool ctrl_z = true) {
  std::string out;
  for (const std::string& r : records)
    out += std::to_string(r.size()) + (blank ? " " : ",") + r + "\r\n";
  if (ctrl_z) out += '\x1A';
  return out;
}

// A message-like record: a 4-byte id (unsigned binary, key 0), a 10-byte zstring name
// (key 1, duplicates, case-insensitive), then text of any length (variable records).
inline std::string record(std::uint32_t id, const std::string& name, const std::string& text) {
  std::string r(14, '\0');
  for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<char>(id >> (8 * i));
  r.replace(4, name.size(), name);
  return r + text;
}

// Records of every size up to some pages, ids from first on, each name one of seven.
inline std::vector<std::string> some_records(std::uint32_t first, int count, std::mt19937& random) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::size_t text = random() % 5 == 0 ? 2000 + random() % 6000 : random() % 200;
    std::string fill(text, static_cast<char>('a' + (first + static_cast<std::uint32_t>(i)) % 26));
    out.push_back(
        record(first + static_cast<std::uint32_t>(i), "name" + std::to_string(i % 7), fill));
  }
  return out;
}

// Runs the utility quietly, for a test that judges its files and not its words; its exit
// status.
inline int run_quietly(const std::vector<std::string>& args) {
  std::FILE* out = std::fopen("/dev/null", "w");
  int status = recman_tools::run_recman(args, out, out);
  std::fclose(out);
  return status;
}

constexpr const char* kDescription =
    "record=14 variable=y key=2 page=1024\n"
    "position=1 length=4 duplicates=n modifiable=n type=unsigned binary segment=n\n"
    "position=5 length=10 duplicates=y modifiable=y type=zstring caseinsensitive=y\n";

class Utility : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    write_text(dir_ / "msg.des", kDescription);
    // Inserted out of key order; ids 1 and 3 share a name in different letter cases.
    records_ = {record(300, "mary", "second text\r\n\x1A with a Ctrl-Z inside"),
                record(7, "Tom", ""), record(70000, "MARY", std::string(3000, 'x')),
                record(1, "alice", "hi")};
  }

  // Runs the utility in this process; the messages it writes come back in err_.
  int run(std::vector<std::string> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = run_recman(args, out, err);
    out_ = contents(out);
    err_ = contents(err);
    return status;
  }

  static std::string contents(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return text;
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  testsupport::TempDir temp_{"recman_utility"};
  const fs::path& dir_ = temp_.path();
  std::vector<std::string> records_;
  std::string out_, err_;
};

}  // namespace recman_tools::test

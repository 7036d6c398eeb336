// For tests: one whole import run in a child process, in a given host directory, with
// the memory screen and keyboard and a fixed clock, and what the run left behind.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/import_run.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/memory_console.h"
#include "platform/record_manager.h"
#include "platform/screen.h"

namespace test_run {

inline constexpr platform::DosDate kDate{1993, 6, 15, 2};
inline constexpr platform::DosTime kTime{10, 20, 30, 0};
inline constexpr std::uint16_t kPackedDate = (13 << 9) | (6 << 5) | 15;
inline constexpr std::uint16_t kPackedTime = (10 << 11) | (20 << 5) | 15;

struct Result {
  int exit_code = -1;  // the child's exit status
  int returned = -1;   // what run_import returned; -1 when it did not return
  int keys_left = -1;  // keystrokes still in the keyboard afterwards
  int record_manager_calls = -1;
  std::vector<std::string> rows;  // the 25 screen rows

  // The first row that contains text, or "" when none does.
  std::string row_with(const std::string& text) const {
    for (const std::string& row : rows) {
      if (row.find(text) != std::string::npos) return row;
    }
    return "";
  }
  std::string summary() const {
    std::string row = row_with("Processed ");
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
};

struct Report {  // what the child writes back
  int returned;
  int keys_left;
  int calls;
  char rows[platform::kScreenRows][platform::kScreenColumns];
};

// Runs run_import in dir; keys are pressed before the run starts. prepare, when given, is
// called in the child first (to put test layers in place).
inline Result run(const std::filesystem::path& dir, int keys = 0, void (*prepare)() = nullptr) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::chdir(dir.c_str()) != 0) std::_Exit(120);
    if (prepare != nullptr) prepare();
    static platform::MemoryScreen screen;
    static platform::MemoryKeyboard keyboard;
    static platform::FixedClock clock(kDate, kTime);
    platform::set_screen(&screen);
    platform::set_keyboard(&keyboard);
    platform::set_clock(&clock);
    for (int i = 0; i < keys; ++i) keyboard.press(0x1C0D);
    static Report report;
    report.returned = run_import();
    report.keys_left = static_cast<int>(keyboard.keys.size());
    report.calls = platform::record_manager_calls();
    for (int r = 0; r < platform::kScreenRows; ++r) {
      std::string text = screen.row_text(r);
      for (int c = 0; c < platform::kScreenColumns; ++c) {
        report.rows[r][c] = text[static_cast<std::size_t>(c)];
      }
    }
    const char* p = reinterpret_cast<const char*>(&report);
    std::size_t left = sizeof report;
    while (left > 0) {
      ssize_t n = ::write(pipe_fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    std::exit(0);
  }
  ::close(pipe_fds[1]);
  Result result;
  Report report{};
  std::size_t got = 0;
  char* p = reinterpret_cast<char*>(&report);
  while (got < sizeof report) {
    ssize_t n = ::read(pipe_fds[0], p + got, sizeof report - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (got == sizeof report) {
    result.returned = report.returned;
    result.keys_left = report.keys_left;
    result.record_manager_calls = report.calls;
    for (const auto& row : report.rows) result.rows.emplace_back(row, platform::kScreenColumns);
    // A run that returned must also end cleanly (a sanitizer's report changes the status).
    if (result.exit_code != 0) ADD_FAILURE() << "child ended with " << result.exit_code;
  }
  return result;
}

}  // namespace test_run

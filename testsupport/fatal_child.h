// Runs a fatal path in a child process and gathers what it left behind: the exit
// status, CATASTRO.TXT, standard error, and the in-memory screen as it was at exit.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/output.h"
#include "platform/clock.h"
#include "platform/memory_console.h"
#include "platform/process.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_dir.h"

namespace fatal_test {

// The in-memory screen and keyboard at the moment the process ended.
struct ScreenDump {
  std::uint8_t cells[platform::kScreenCells * 2];
  std::uint8_t cursor_row;
  std::uint8_t cursor_column;
  std::uint8_t cursor_start;
  std::uint8_t cursor_end;
  int waits;
  int keys_left;
  int takes;

  std::uint8_t ch(int column, int row) const { return cells[(row * 80 + column) * 2]; }
  std::uint8_t attr(int column, int row) const { return cells[(row * 80 + column) * 2 + 1]; }
  // Columns first to last of a row, as bytes.
  std::string text(int row, int first = 12, int last = 70) const {
    std::string s;
    for (int c = first; c <= last; ++c) s += static_cast<char>(ch(c, row));
    return s;
  }
};

// A text padded with spaces to the 59 columns of the box's window.
inline std::string window_row(std::string s) {
  s.resize(59, ' ');
  return s;
}

struct Outcome {
  int status = -1;  // the exit status; -1 when the child did not exit normally
  bool dumped = false;
  ScreenDump screen{};
  std::string error_output;
};

// What the child installs before the fatal path runs. The pointers, when set, are used
// in place of the plain memory screen and keyboard (they must live in the child).
struct ChildSetup {
  platform::MemoryScreen* screen = nullptr;
  platform::MemoryKeyboard* keyboard = nullptr;
  platform::Clock* clock = nullptr;
  std::vector<std::uint16_t> keys;
  std::uint8_t video_mode = 3;
  bool stdout_terminal = false;  // give the child a pseudo-terminal as standard output
};

inline platform::MemoryScreen* g_screen = nullptr;
inline platform::MemoryKeyboard* g_keyboard = nullptr;
inline std::string g_dump_path;

inline void dump_screen_at_exit() {
  ScreenDump d{};
  std::memcpy(d.cells, g_screen->cells, sizeof d.cells);
  d.cursor_row = g_screen->cursor_row;
  d.cursor_column = g_screen->cursor_column;
  d.cursor_start = g_screen->cursor_start;
  d.cursor_end = g_screen->cursor_end;
  d.waits = static_cast<int>(g_screen->waits.size());
  d.keys_left = static_cast<int>(g_keyboard->keys.size());
  d.takes = g_keyboard->takes;
  if (std::FILE* f = std::fopen(g_dump_path.c_str(), "wb")) {
    std::fwrite(&d, sizeof d, 1, f);
    std::fclose(f);
  }
}

// A temporary directory with a current directory for the child in it.
class ChildDirectory {
 public:
  ChildDirectory() : root_("pelrix_fatal_") {
    if (!root_.path().empty()) std::filesystem::create_directory(cwd());
  }

  std::filesystem::path cwd() const { return root_ / "cwd"; }
  std::filesystem::path log_path() const { return cwd() / "CATASTRO.TXT"; }

  void write(const std::filesystem::path& p, const std::string& bytes) const {
    testsupport::write_file(p, bytes);
  }
  static std::string read(const std::filesystem::path& p) { return testsupport::read_file(p); }

  // Runs body in a child process in cwd() with a fixed clock (1 March 1993, 13:45:37)
  // and the in-memory screen and keyboard. body must end the process.
  Outcome run(const std::function<void()>& body, const ChildSetup& setup = {}) const {
    const std::string dump = (root_ / "screen.dump").string();
    const std::string errors = (root_ / "stderr.txt").string();
    const std::string output = (root_ / "stdout.txt").string();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(cwd().c_str()) != 0) ::_exit(120);
      if (!redirect_output(setup.stdout_terminal, output)) ::_exit(121);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(122);

      static platform::FixedClock fixed({1993, 3, 1, 1}, {13, 45, 37, 50});
      static platform::MemoryScreen plain_screen;
      static platform::MemoryKeyboard plain_keyboard;
      g_screen = setup.screen != nullptr ? setup.screen : &plain_screen;
      g_keyboard = setup.keyboard != nullptr ? setup.keyboard : &plain_keyboard;
      g_screen->video_mode = setup.video_mode;
      for (std::uint16_t k : setup.keys) g_keyboard->press(k);
      g_dump_path = dump;
      platform::set_clock(setup.clock != nullptr ? setup.clock : &fixed);
      platform::set_screen(g_screen);
      platform::set_keyboard(g_keyboard);
      platform::at_process_exit(dump_screen_at_exit);
      body();
      ::_exit(123);  // the fatal path came back
    }
    Outcome out;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
    if (std::FILE* f = std::fopen(dump.c_str(), "rb")) {
      out.dumped = std::fread(&out.screen, sizeof out.screen, 1, f) == 1;
      std::fclose(f);
    }
    out.error_output = read(errors);
    return out;
  }

 private:
  static bool redirect_output(bool terminal, const std::string& file) {
    int fd = -1;
    if (terminal) {
      const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
      const char* name = ::ptsname(master);
      if (name == nullptr) return false;
      fd = ::open(name, O_RDWR | O_NOCTTY);
      ::setenv("TERM", "xterm", 1);  // a terminal the screen draws on
    } else {
      fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    return fd >= 0 && ::dup2(fd, 1) >= 0;
  }

  testsupport::TempDir root_;
};

// True when this system can give a child a pseudo-terminal.
inline bool pseudo_terminal_available() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  const bool ok = ::grantpt(master) == 0 && ::unlockpt(master) == 0;
  ::close(master);
  return ok;
}

}  // namespace fatal_test

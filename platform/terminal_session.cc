// Terminal modes and signals for the terminal screen and keyboard.
#include "platform/terminal_session.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>

#include "platform/process.h"

namespace platform {

namespace {

bool started = false;
termios saved_mode{};
volatile sig_atomic_t mode_saved = 0;
volatile sig_atomic_t cursor_changed = 0;
volatile sig_atomic_t colours_used = 0;
volatile sig_atomic_t stop_signals = 0;
volatile sig_atomic_t stop_pending = 0;
void (*exit_flush)() = nullptr;

void write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Puts the terminal back; only async-signal-safe calls, so a signal handler can use it.
// TCSANOW keeps keys typed but not read for whatever runs next.
void restore_modes() {
  if (mode_saved) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_saved = 0;
  }
  if (colours_used) {
    static constexpr char kDefaultColours[] = "\x1b[0m";
    write_all(STDOUT_FILENO, kDefaultColours, sizeof kDefaultColours - 1);
    colours_used = 0;
  }
  if (cursor_changed) {
    static constexpr char kDefaultCursor[] = "\x1b[0 q\x1b[?25h";
    write_all(STDOUT_FILENO, kDefaultCursor, sizeof kDefaultCursor - 1);
    cursor_changed = 0;
  }
}

void at_exit() {
  if (exit_flush != nullptr) exit_flush();
  restore_modes();
}

void end_now(int sig) {
  restore_modes();
  ::_exit(128 + sig);
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  if (stop_signals > 0) end_now(sig);
  stop_signals = 1;
  stop_pending = 1;
  errno = saved_errno;
}

void on_ending_signal(int sig) {
  end_now(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up to see the request
  ::sigaction(sig, &action, nullptr);
}

void enter_key_mode() {
  if (!::isatty(STDIN_FILENO)) return;
  // A background job changing the terminal would be stopped by SIGTTOU.
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  termios keys = saved_mode;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  mode_saved = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) mode_saved = 0;
}

}  // namespace

void start_terminal_session() {
  if (started) return;
  started = true;
  at_process_exit(at_exit);
  install(SIGINT, on_stop_signal);
  install(SIGTERM, on_stop_signal);
  install(SIGHUP, on_ending_signal);
  // A closed pipe on standard output and Ctrl-\ end the process as they would, but
  // with the terminal put back.
  install(SIGPIPE, on_ending_signal);
  install(SIGQUIT, on_ending_signal);
  enter_key_mode();
}

bool keys_from_terminal() {
  return mode_saved != 0;
}

void set_exit_flush(void (*flush)()) {
  exit_flush = flush;
}

void note_cursor_changed() {
  cursor_changed = 1;
}

void note_colours_used() {
  colours_used = 1;
}

bool stop_requested() {
  return stop_pending != 0;
}

bool take_stop_request() {
  if (!stop_pending) return false;
  stop_pending = 0;
  return true;
}

}  // namespace platform

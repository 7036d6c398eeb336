// Terminal modes and signals for the terminal screen and keyboard.
#include "platform/terminal_session.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "platform/process.h"

namespace platform {

namespace {

bool started = false;
termios saved_mode{};
volatile sig_atomic_t mode_saved = 0;   // the terminal is in key mode, saved_mode holds its own
volatile sig_atomic_t keys_wanted = 0;  // key mode was switched on and the run has not ended
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t repaint_pending = 0;
volatile sig_atomic_t cursor_changed = 0;
volatile sig_atomic_t colours_used = 0;
volatile sig_atomic_t stop_signals = 0;
volatile sig_atomic_t stop_pending = 0;
void (*exit_flush)() = nullptr;
void (*redraw)() = nullptr;
std::string exit_lines;  // for standard error once the terminal is back (keep_exit_line)

constexpr int kJobSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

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

void block_job_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kJobSignals) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

// Stops and continues are held from here on: a continue must not switch key mode on
// again behind the exit's back.
void begin_ending() {
  ending = 1;
  block_job_signals();
}

void at_exit() {
  begin_ending();
  if (exit_flush != nullptr) exit_flush();
  restore_modes();
  write_all(STDERR_FILENO, exit_lines.data(), exit_lines.size());
}

void end_now(int sig) {
  begin_ending();
  restore_modes();
  ::_exit(128 + sig);
}

bool in_foreground() {
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Switches to key mode from saved_mode; async-signal-safe.
bool apply_keys_mode() {
  termios keys = saved_mode;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  mode_saved = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) mode_saved = 0;
  return mode_saved != 0;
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
  // A stop and a continue never run inside each other: the continue waits until the
  // stop's handler has finished.
  for (int job : kJobSignals) sigaddset(&action.sa_mask, job);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up to see the request
  ::sigaction(sig, &action, nullptr);
}

// After a stop (fg, bg, or a SIGSTOP that could not be caught): in the foreground key
// mode comes back and the screen draws itself again, as whatever ran meanwhile may have
// changed both. A saved mode still held (after SIGSTOP) stays the one to put back at
// exit; otherwise the terminal's mode now is, as the user may have changed it meanwhile.
void resume_keys() {
  if (ending || !keys_wanted || !in_foreground()) return;
  if (mode_saved || ::tcgetattr(STDIN_FILENO, &saved_mode) == 0) apply_keys_mode();
  repaint_pending = 1;
}

// Ctrl-Z, or a read or a mode change from the background: the terminal is put back as
// at exit (only while it is this process's; the background must not touch the
// foreground's modes), then the process stops as it would without the handler.
void on_job_stop(int sig) {
  const int saved_errno = errno;
  if (!ending && in_foreground()) restore_modes();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  ::raise(sig);  // held while the handler runs
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  install(sig, on_job_stop);
  // The kernel drops the stop of an orphaned process group; the run then simply goes
  // on. After a real stop the continue's handler follows and does the same again.
  resume_keys();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  resume_keys();
  errno = saved_errno;
}

void enter_key_mode() {
  if (!::isatty(STDIN_FILENO)) return;
  // A background job changing the terminal would be stopped by SIGTTOU.
  if (!in_foreground()) return;
  if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  if (apply_keys_mode()) keys_wanted = 1;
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
  install(SIGTSTP, on_job_stop);
  install(SIGTTIN, on_job_stop);
  install(SIGTTOU, on_job_stop);
  install(SIGCONT, on_continue);
  enter_key_mode();
}

bool keys_from_terminal() {
  return keys_wanted != 0;
}

bool keep_exit_line(std::string_view text) {
  if (!started) return false;
  exit_lines.append(text);
  exit_lines += '\n';
  return true;
}

void set_exit_flush(void (*flush)()) {
  exit_flush = flush;
}

void set_redraw(void (*draw)()) {
  redraw = draw;
}

bool repaint_requested() {
  return repaint_pending != 0;
}

bool take_repaint_request() {
  if (!repaint_pending) return false;
  repaint_pending = 0;
  return true;
}

void redraw_if_continued() {
  if (repaint_pending && redraw != nullptr) redraw();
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

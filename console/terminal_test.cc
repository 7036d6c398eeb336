// The console on a real pseudo-terminal: glyphs, colours, keys left in the input, and
// the terminal's modes put back however the program ends.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kDemo = std::string(PELRIX_BINARY_DIR) + "/console/console_demo";

void exec_demo(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kDemo.c_str()));
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(kDemo.c_str(), argv.data());
  ::_exit(127);
}

void send_int(int fd, int value) {
  if (::write(fd, &value, sizeof value) != sizeof value) ::_exit(126);
}

// A shell with job control, as small as it gets: runs console_demo as a job of its own
// in the foreground and does what the test writes to it, answering with an int each:
//   w  wait for the job to stop, continue or end (WUNTRACED | WCONTINUED); give the
//      status; on a stop take the terminal back, as a shell does
//   f  give the terminal to the job and continue it (fg)
//   b  continue the job without the terminal (bg)
// The job's process group is not orphaned (the shell is its parent in the same
// session), so the kernel really stops it on SIGTSTP, SIGTTIN and SIGTTOU.
[[noreturn]] void run_shell(std::vector<std::string>& args, int commands, int replies) {
  ::signal(SIGTTOU, SIG_IGN);
  const pid_t job = ::fork();
  if (job == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(0, ::getpgrp());
    ::signal(SIGTTOU, SIG_DFL);
    ::close(commands);
    ::close(replies);
    exec_demo(args);
  }
  ::setpgid(job, job);
  ::tcsetpgrp(0, job);
  send_int(replies, job);
  char command = 0;
  while (::read(commands, &command, 1) == 1) {
    int answer = 0;
    if (command == 'w') {
      ::waitpid(job, &answer, WUNTRACED | WCONTINUED);
      if (WIFSTOPPED(answer)) ::tcsetpgrp(0, ::getpgrp());
    } else if (command == 'f') {
      ::tcsetpgrp(0, job);
      ::kill(job, SIGCONT);
    } else if (command == 'b') {
      ::kill(job, SIGCONT);
    }
    send_int(replies, answer);
  }
  ::_exit(0);
}

// Environment variables for the program: a value, or nullptr to unset it.
using Environment = std::vector<std::pair<const char*, const char*>>;

// console_demo running on the slave side of a pseudo-terminal of 80 x 25, directly or
// under run_shell, with TERM=xterm unless env says otherwise; the test keeps the slave
// open too, to look at its modes and its input after the program ends.
class PtyRun {
 public:
  explicit PtyRun(std::vector<std::string> args, bool under_shell = false,
                  const Environment& env = {}) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    int commands[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (under_shell && (::pipe(commands) != 0 || ::pipe(replies) != 0)) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      ::unsetenv("NO_COLOR");
      for (const auto& [name, value] : env) {
        if (value == nullptr) {
          ::unsetenv(name);
        } else {
          ::setenv(name, value, 1);
        }
      }
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      if (!under_shell) exec_demo(args);
      ::close(commands[1]);
      ::close(replies[0]);
      run_shell(args, commands[0], replies[1]);
    }
    demo_ = pid_;
    if (under_shell) {
      ::close(commands[0]);
      ::close(replies[1]);
      commands_ = commands[1];
      replies_ = replies[0];
      demo_ = -1;
      demo_ = shell_reply();
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !done_) {
      if (demo_ > 0 && demo_ != pid_) ::kill(demo_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (commands_ >= 0) ::close(commands_);
    if (replies_ >= 0) ::close(replies_);
    ::close(master_);
    ::close(slave_);
  }

  // Has the shell do command (see run_shell), reading the terminal's output meanwhile;
  // gives its answer, -1 when there is none within 5 s.
  int shell(char command) {
    if (::write(commands_, &command, 1) != 1) return -1;
    return shell_reply();
  }

  // Reads the terminal's output until it contains text from position from on (true)
  // or 5 s pass (false).
  bool read_until(const std::string& text, std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      read_some(50);
    }
    return true;
  }

  // Waits for the program to end, reading its output; gives its wait status.
  int finish() {
    int status = -1;
    if (commands_ >= 0) {
      do {
        status = shell('w');
      } while (status != -1 && !WIFEXITED(status) && !WIFSIGNALED(status));
      ::close(commands_);  // the shell ends
      commands_ = -1;
      const int job_status = status;
      if (::waitpid(pid_, &status, 0) == pid_) done_ = true;
      while (read_some(50)) {
      }
      return job_status;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the program did not end";
        return -1;
      }
      read_some(20);
    }
    done_ = true;
    while (read_some(50)) {
    }
    return status;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void signal(int sig) { ::kill(demo_, sig); }

  termios slave_modes() {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

  // What is waiting in the slave's input, as a program reading it after this one
  // would get it.
  std::string pending_input() {
    termios t = slave_modes();
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &t);
    std::string in;
    pollfd p{slave_, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
      char buffer[64];
      const ssize_t n = ::read(slave_, buffer, sizeof buffer);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    return in;
  }

  std::string output;

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int shell_reply() {
    int answer = 0;
    std::size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got < sizeof answer) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the shell did not answer";
        return -1;
      }
      pollfd p[2] = {{replies_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if (p[1].revents & POLLIN) read_some(0);
      if (p[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n =
            ::read(replies_, reinterpret_cast<char*>(&answer) + got, sizeof answer - got);
        if (n <= 0) return -1;
        got += static_cast<std::size_t>(n);
      }
    }
    return answer;
  }

  int master_ = -1;
  int slave_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  pid_t pid_ = -1;
  pid_t demo_ = -1;
  bool done_ = false;
};

bool in_key_mode(const termios& t) {
  return (t.c_lflag & ICANON) == 0 && (t.c_lflag & ECHO) == 0;
}
bool in_line_mode(const termios& t) {
  return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

TEST(Terminal, ShowsGlyphsAndColoursAndPutsTheModesBack) {
  PtyRun run({"show"});
  const int status = run.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string& out = run.output;
  EXPECT_NE(out.find("\u2552\u2550\u2550"), std::string::npos);      // D5h CDh: the box's top
  EXPECT_NE(out.find("\u2502 console  \u2502"), std::string::npos);  // B3h
  EXPECT_NE(out.find("\u255B"), std::string::npos);                  // BEh
  // 4Eh: yellow on red, then the triangles 10h and 11h.
  EXPECT_NE(out.find("\x1b[0;93;41m\u25BA\u25BA\u25BA NOTICE \u25C4\u25C4\u25C4"),
            std::string::npos);
  // The picture: DEh blinks yellow on magenta, 4Fh is bright white on red.
  EXPECT_NE(out.find("\x1b[0;93;45;5m\u2588"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;97;41m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1 q"), std::string::npos);     // a half-block cursor
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);  // no alternate screen
  // At the end: default colours and cursor, and the text cursor after "done".
  const std::size_t done = out.rfind("done");
  ASSERT_NE(done, std::string::npos);
  EXPECT_NE(out.find("\x1b[0m", done), std::string::npos);
  EXPECT_NE(out.find("\x1b[0 q\x1b[?25h", done), std::string::npos);
  EXPECT_TRUE(in_line_mode(run.slave_modes()));
}

TEST(Terminal, KeyPressedDuringTheRunStaysInTheInput) {
  PtyRun run({"wait"});
  ASSERT_TRUE(run.read_until("ready"));
  EXPECT_TRUE(in_key_mode(run.slave_modes()));
  run.type("k");
  ASSERT_TRUE(run.read_until("stopped"));
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(in_line_mode(run.slave_modes()));
  EXPECT_EQ(run.pending_input(), "k");
}

TEST(Terminal, FirstStopSignalIsAKeyPress) {
  for (int sig : {SIGTERM, SIGINT}) {
    PtyRun run({"wait"});
    ASSERT_TRUE(run.read_until("ready"));
    run.signal(sig);
    ASSERT_TRUE(run.read_until("stopped")) << sig;
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig;
    EXPECT_TRUE(in_line_mode(run.slave_modes())) << sig;
  }
}

TEST(Terminal, SecondStopSignalOrHangupEndsAtOnceWithTheModesBack) {
  struct Case {
    std::vector<int> signals;
    int want_status;
  };
  const Case cases[] = {
      {{SIGTERM, SIGTERM}, 128 + SIGTERM},
      {{SIGINT, SIGTERM}, 128 + SIGTERM},
      {{SIGHUP}, 128 + SIGHUP},
      {{SIGQUIT}, 128 + SIGQUIT},
  };
  for (const Case& c : cases) {
    PtyRun run({"hang"});
    ASSERT_TRUE(run.read_until("ready"));
    ASSERT_TRUE(in_key_mode(run.slave_modes()));
    for (int sig : c.signals) {
      run.signal(sig);
      ::usleep(50000);
    }
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status)) << c.want_status;
    EXPECT_EQ(WEXITSTATUS(status), c.want_status);
    EXPECT_TRUE(in_line_mode(run.slave_modes())) << c.want_status;
    EXPECT_NE(run.output.find("\x1b[0 q\x1b[?25h", run.output.rfind("ready")), std::string::npos);
  }
}

// Ctrl-Z and fg under a shell: stopped, the terminal is as the shell wants it; continued
// in the foreground, the program takes a key at once again and the screen is drawn
// whole, cursor shape included. Continued in the background, it leaves the terminal
// alone. Waiting in a poll loop (wait) and blocked in the wait for a key (read).
TEST(Terminal, StopPutsTheModesBackAndForegroundTakesThemAgain) {
  struct Case {
    std::vector<std::string> args;
    int stop;
    bool background_first;
    std::string key;
    std::string seen;
  };
  const Case cases[] = {
      {{"wait"}, SIGTSTP, false, "k", "stopped"},
      {{"read", "1"}, SIGTSTP, true, "a", "key 61"},
      {{"wait"}, SIGTTOU, false, "k", "stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.stop));
    PtyRun run(c.args, true);
    ASSERT_TRUE(run.read_until("ready"));
    ASSERT_TRUE(in_key_mode(run.slave_modes()));
    const std::size_t drawn = run.output.size();
    run.signal(c.stop);
    int status = run.shell('w');
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), c.stop);
    EXPECT_TRUE(in_line_mode(run.slave_modes()));
    EXPECT_NE(run.output.find("\x1b[0m", drawn), std::string::npos);
    EXPECT_NE(run.output.find("\x1b[0 q\x1b[?25h", drawn), std::string::npos);

    if (c.background_first) {
      run.shell('b');
      ASSERT_TRUE(WIFCONTINUED(run.shell('w')));
      for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(in_line_mode(run.slave_modes()));
        ::usleep(10000);
      }
    }
    const std::size_t stopped = run.output.size();
    run.shell('f');
    // A job running in the background does not report the continue of fg.
    if (!c.background_first) {
      ASSERT_TRUE(WIFCONTINUED(run.shell('w')));
    }
    ASSERT_TRUE(run.read_until("\x1b[H\x1b[2J", stopped));
    const std::size_t cleared = run.output.find("\x1b[H\x1b[2J", stopped);
    ASSERT_TRUE(run.read_until("ready", cleared));
    EXPECT_NE(run.output.find("\u2502 console  \u2502", cleared), std::string::npos);
    EXPECT_NE(run.output.find("\x1b[1 q\x1b[?25h", stopped), std::string::npos);
    EXPECT_TRUE(in_key_mode(run.slave_modes()));

    run.type(c.key);  // no newline: seen only when the terminal gives keys at once
    ASSERT_TRUE(run.read_until(c.seen, cleared));
    status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(in_line_mode(run.slave_modes()));
    EXPECT_NE(run.output.find("\x1b[0 q\x1b[?25h", run.output.rfind(c.seen)), std::string::npos);
  }
}

// Without a shell that could continue it (an orphaned process group) the kernel drops
// the stop; the run goes on in key mode.
TEST(Terminal, StopThatCannotHappenLeavesTheRunInKeyMode) {
  PtyRun run({"wait"});
  ASSERT_TRUE(run.read_until("ready"));
  const std::size_t drawn = run.output.size();
  run.signal(SIGTSTP);
  ASSERT_TRUE(run.read_until("\x1b[0 q\x1b[?25h", drawn));  // put back for the stop
  run.type("k");
  ASSERT_TRUE(run.read_until("stopped", drawn));
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(in_line_mode(run.slave_modes()));
  EXPECT_EQ(run.pending_input(), "k");
}

TEST(Terminal, KeysAreReadAsPcKeystrokes) {
  PtyRun run({"read", "6"});
  ASSERT_TRUE(run.read_until("ready"));
  run.type("a");
  ASSERT_TRUE(run.read_until("key 61"));
  run.type("\x1b[A");
  ASSERT_TRUE(run.read_until("key 4800"));
  run.type("\x1bOP");
  ASSERT_TRUE(run.read_until("key 3B00"));
  run.type("\x1b[24~");
  ASSERT_TRUE(run.read_until("key 8600"));
  run.type("\xC3\xA9");  // e acute, 82h in code page 437
  ASSERT_TRUE(run.read_until("key 82"));
  run.type("\x1b");
  ASSERT_TRUE(run.read_until("key 1B"));
  EXPECT_EQ(run.finish(), 0);
}

// The plain lines of console_demo show: what the screen shows when it is not drawn.
const std::string kDemoLines =
    "\u2552\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2555\n"
    "\u2502 console  \u2502\n"
    "\u2558\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255B\n"
    "\u25BA\u25BA\u25BA NOTICE \u25C4\u25C4\u25C4\n"
    "ready\n";

// A terminal the screen cannot draw on gets the plain lines, as a pipe does (the pty
// turns each line feed into CR LF).
TEST(Terminal, TerminalItCannotDrawOnGetsPlainLines) {
  const char* terms[] = {nullptr, "", "dumb", "no-such-terminal", "vt52"};
  std::string expected;
  for (char c : kDemoLines + "done\n") {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  for (const char* term : terms) {
    SCOPED_TRACE(term == nullptr ? "TERM unset" : term);
    PtyRun run({"show"}, false, {{"TERM", term}});
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run.output, expected);
    EXPECT_TRUE(in_line_mode(run.slave_modes()));
  }
}

// NO_COLOR: the same picture, cursor and cursor shape, without a colour; bright text is
// bold and the blinking frame still blinks.
TEST(Terminal, NoColorDrawsWithoutColours) {
  PtyRun run({"show"}, false, {{"NO_COLOR", "1"}});
  const int status = run.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string& out = run.output;
  EXPECT_NE(out.find("\u2502 console  \u2502"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;1m\u25BA\u25BA\u25BA NOTICE \u25C4\u25C4\u25C4"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;1;5m\u2588"), std::string::npos);  // DEh
  EXPECT_NE(out.find("\x1b[1 q"), std::string::npos);
  EXPECT_NE(out.find("\x1b[7;1H"), std::string::npos);  // "ready" goes where the cursor was put
  for (std::size_t at = out.find("\x1b["); at != std::string::npos;
       at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_of("mHJqhl", at + 2);
    ASSERT_NE(end, std::string::npos);
    if (out[end] != 'm') continue;
    const std::string sgr = out.substr(at + 2, end - at - 2);
    EXPECT_TRUE(sgr == "0" || sgr == "0;1" || sgr == "0;5" || sgr == "0;1;5") << sgr;
  }
  // An empty NO_COLOR is no request.
  PtyRun coloured({"show"}, false, {{"NO_COLOR", ""}});
  coloured.finish();
  EXPECT_NE(coloured.output.find("\x1b[0;93;41m"), std::string::npos);
}

TEST(Terminal, WithoutATerminalTheScreenIsPlainText) {
  const std::string command = kDemo + " read 1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(out, kDemoLines + "key 0\ndone\n");
}

}  // namespace

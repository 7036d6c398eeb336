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
#include <vector>

namespace {

const std::string kDemo = std::string(PELRIX_BINARY_DIR) + "/console/console_demo";

// console_demo running on the slave side of a pseudo-terminal of 80 x 25; the test
// keeps the slave open too, to look at its modes and its input after the program ends.
class PtyRun {
 public:
  explicit PtyRun(std::vector<std::string> args) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kDemo.c_str()));
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(kDemo.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);
  }

  // Reads the terminal's output until it contains text (true) or 5 s pass (false).
  bool read_until(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      read_some(50);
    }
    return true;
  }

  // Waits for the program to end, reading its output; gives its wait status.
  int finish() {
    int status = -1;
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
  void signal(int sig) { ::kill(pid_, sig); }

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

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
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

TEST(Terminal, WithoutATerminalTheScreenIsPlainText) {
  const std::string command = kDemo + " read 1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(out,
            "\u2552\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2555\n"
            "\u2502 console  \u2502\n"
            "\u2558\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255B\n"
            "\u25BA\u25BA\u25BA NOTICE \u25C4\u25C4\u25C4\n"
            "ready\n"
            "key 0\n"
            "done\n");
}

}  // namespace

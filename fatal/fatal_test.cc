// The fatal paths end to end, each in a child process: the exit status, the bytes
// appended to CATASTRO.TXT, the box and its texts on the screen, standard error.

#include "fatal/fatal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "fatal/memory.h"
#include "testsupport/fatal_child.h"

namespace {

using fatal_test::ChildDirectory;
using fatal_test::ChildSetup;
using fatal_test::Outcome;
using fatal_test::ScreenDump;
using fatal_test::window_row;

const std::string kStamp = "01-MAR-93 13:45:36";
const std::string kUnexpected = "Unexpected exit, no recovery method supplied...";

// The frame of the box, everything but its window (columns 12-70 of rows 10-14),
// matches the picture; outer_attr is what the outer band must carry.
void expect_box_frame(const ScreenDump& s, std::uint8_t outer_attr) {
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 67; ++col) {
      const int sx = 7 + col;
      const int sy = 8 + row;
      if (sy >= 10 && sy <= 14 && sx >= 12 && sx <= 70) continue;
      const std::size_t i = static_cast<std::size_t>(row * 80 + col) * 2;
      ASSERT_EQ(s.ch(sx, sy), fatal_box_image[i]) << "column " << sx << " row " << sy;
      std::uint8_t attr = fatal_box_image[i + 1];
      if (attr == 0xDE) attr = outer_attr;
      ASSERT_EQ(s.attr(sx, sy), attr) << "column " << sx << " row " << sy;
    }
  }
}

void expect_rows(const ScreenDump& s, const std::string (&rows)[5], std::uint8_t attr = 0x4F) {
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(s.text(10 + r), window_row(rows[r])) << "row " << 10 + r;
  }
  for (int c = 12; c <= 70; ++c) EXPECT_EQ(s.attr(c, 11), attr) << "column " << c;
}

struct MessageCase {
  const char* name;
  bool log_exists;
  void (*raise)();
  std::string logged;  // the message as it stands in the log, CR LF already in it
  std::string rows_11_to_13[3];
  std::string error_line;
};

// Test output names the case rather than dumping its bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kLong = std::string(59, 'L') + "0123456789X";

const MessageCase kMessageCases[] = {
    {"btrieve_failure",
     true,
     [] { fatal_error("BTRIEVE %s ON FILE \"%s\"", "GET ERROR 4", "GALMSG.DAT"); },
     "BTRIEVE GET ERROR 4 ON FILE \"GALMSG.DAT\"",
     {"BTRIEVE GET ERROR 4 ON FILE \"GALMSG.DAT\"", "", ""},
     "BTRIEVE GET ERROR 4 ON FILE \"GALMSG.DAT\"\n"},
    {"created_when_missing",
     false,
     [] { fatal_error("Run BTRIEVE /P:2048 first, before running this program!"); },
     "Run BTRIEVE /P:2048 first, before running this program!",
     {"Run BTRIEVE /P:2048 first, before running this program!", "", ""},
     "Run BTRIEVE /P:2048 first, before running this program!\n"},
    // Screen and log agree on the console's own number forms.
    {"console_number_forms",
     false,
     [] { fatal_error("STATUS %05d KEY %x", -12, 0xBEEF); },
     "STATUS 00-12 KEY BEEF",
     {"STATUS 00-12 KEY BEEF", "", ""},
     "STATUS 00-12 KEY BEEF\n"},
    {"line_feed_in_message",
     true,
     [] { fatal_error("TWO\nLINES"); },
     "TWO\r\nLINES",
     {"TWO", "LINES", ""},
     "TWO LINES\n"},
    {"wraps_at_column_70",
     false,
     [] { fatal_error("%s", kLong.c_str()); },
     kLong,
     {std::string(59, 'L'), "0123456789X", ""},
     kLong + "\n"},
};

class FatalMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FatalMessage, AppendsOneLogLineDrawsTheBoxAndExits90) {
  const MessageCase& c = GetParam();
  ChildDirectory dir;
  const std::string earlier = "28-FEB-93 10:00:00 EARLIER\r\n";
  if (c.log_exists) dir.write(dir.log_path(), earlier);

  ChildSetup setup;
  setup.keys = {'k'};
  const Outcome out = dir.run(c.raise, setup);

  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(ChildDirectory::read(dir.log_path()),
            (c.log_exists ? earlier : "") + kStamp + " " + c.logged + "\r\n");
  EXPECT_EQ(out.error_output, c.error_line);
  ASSERT_TRUE(out.dumped);
  const ScreenDump& s = out.screen;
  expect_box_frame(s, 0xDE);
  expect_rows(s, {kStamp, c.rows_11_to_13[0], c.rows_11_to_13[1], c.rows_11_to_13[2], kUnexpected});
  EXPECT_EQ(s.cursor_row, 23);
  EXPECT_EQ(s.cursor_column, 0);
  EXPECT_EQ(s.cursor_start, 6);
  EXPECT_EQ(s.cursor_end, 7);
  EXPECT_EQ(s.waits, 17);  // the box opened from its centre
  EXPECT_EQ(s.takes, 0);   // no wait for a key
  EXPECT_EQ(s.keys_left, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatalMessage, ::testing::ValuesIn(kMessageCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FatalError, TextReachingTheBottomRowOverwritesItWithoutScrolling) {
  ChildDirectory dir;
  const std::string message =
      std::string(59 * 3, 'A') + std::string(59, 'B') + std::string(30, 'C');
  const Outcome out = dir.run([&] { fatal_error("%s", message.c_str()); });

  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(ChildDirectory::read(dir.log_path()), kStamp + " " + message + "\r\n");
  ASSERT_TRUE(out.dumped);
  expect_box_frame(out.screen, 0xDE);
  expect_rows(out.screen, {kStamp, std::string(59, 'A'), std::string(59, 'A'), std::string(59, 'A'),
                           kUnexpected + std::string(12, 'B')});
}

TEST(FatalError, LogThatCannotBeOpenedIsReportedInTheBox) {
  ChildDirectory dir;
  std::filesystem::create_directory(dir.log_path());  // opening it for writing fails
  const Outcome out = dir.run([] { fatal_error("BTRIEVE %s", "OPEN ERROR 12"); });

  EXPECT_EQ(out.status, 90);
  EXPECT_TRUE(std::filesystem::is_empty(dir.log_path()));
  EXPECT_EQ(out.error_output,
            "BTRIEVE OPEN ERROR 12\n"
            "The line for CATASTRO.TXT could not be written: Is a directory\n");
  ASSERT_TRUE(out.dumped);
  expect_rows(out.screen, {kStamp, "BTRIEVE OPEN ERROR 12", "(Can't open CATASTRO.TXT)",
                           "(Can't re-open CATASTRO.TXT)", kUnexpected});
}

// A log that opens but takes no byte, as on a full disk: the box is as when all is well,
// and standard error says the line was lost.
TEST(FatalError, LogLineLostOnAFullDiskIsSaidOnStandardError) {
  ChildDirectory dir;
  std::filesystem::create_symlink("/dev/full", dir.log_path());
  const Outcome out = dir.run([] { fatal_error("BTRIEVE %s", "INSERT ERROR 18"); });
  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(out.error_output,
            "BTRIEVE INSERT ERROR 18\n"
            "The line for CATASTRO.TXT could not be written: No space left on device\n");
  ASSERT_TRUE(out.dumped);
  expect_rows(out.screen, {kStamp, "BTRIEVE INSERT ERROR 18", "", "", kUnexpected});
}

// What explains the failure goes to standard error only.
TEST(FatalError, ExplanationGoesToStandardErrorOnly) {
  ChildDirectory dir;
  const Outcome out = dir.run([] {
    fatal_explain("status 12: file not found: /srv/bbs/GALMSG.DAT");
    fatal_error("BTRIEVE %s ON FILE \"%s\"", "OPEN ERROR 12", "GALMSG.DAT");
  });
  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(out.error_output,
            "BTRIEVE OPEN ERROR 12 ON FILE \"GALMSG.DAT\" (status 12: file not found: "
            "/srv/bbs/GALMSG.DAT)\n");
  EXPECT_EQ(ChildDirectory::read(dir.log_path()),
            kStamp + " BTRIEVE OPEN ERROR 12 ON FILE \"GALMSG.DAT\"\r\n");
  ASSERT_TRUE(out.dumped);
  expect_rows(out.screen,
              {kStamp, "BTRIEVE OPEN ERROR 12 ON FILE \"GALMSG.DAT\"", "", "", kUnexpected});
}

// A program that must change nothing keeps the log as it is; the message is still said.
TEST(FatalError, WithoutTheLogNothingIsAppended) {
  ChildDirectory dir;
  const Outcome out = dir.run([] {
    fatal_keep_log(false);
    fatal_error("BTRIEVE %s", "GET ERROR 2");
  });
  EXPECT_EQ(out.status, 90);
  EXPECT_FALSE(std::filesystem::exists(dir.log_path()));
  EXPECT_EQ(out.error_output, "BTRIEVE GET ERROR 2\n");
  ASSERT_TRUE(out.dumped);
  expect_rows(out.screen, {kStamp, "BTRIEVE GET ERROR 2", "", "", kUnexpected});
}

// Takes CATASTRO.TXT away once the log line's own date is asked for, so the line goes
// to the file already open and only the second opening fails.
class LogVanishingClock : public platform::FixedClock {
 public:
  LogVanishingClock() : FixedClock({1993, 3, 1, 1}, {13, 45, 37, 50}) {}
  platform::DosDate today() override {
    if (++days_asked == 2) {
      std::filesystem::rename("CATASTRO.TXT", "OLD.TXT");
      std::filesystem::create_directory("CATASTRO.TXT");
    }
    return FixedClock::today();
  }
  int days_asked = 0;
};

TEST(FatalError, OnlyTheSecondOpeningFailingShowsOnRow12) {
  ChildDirectory dir;
  const Outcome out = dir.run([] {
    static LogVanishingClock clock;
    platform::set_clock(&clock);
    fatal_error("BTRIEVE %s", "GET ERROR 9");
  });

  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(ChildDirectory::read(dir.cwd() / "OLD.TXT"), kStamp + " BTRIEVE GET ERROR 9\r\n");
  ASSERT_TRUE(out.dumped);
  expect_rows(out.screen,
              {kStamp, "BTRIEVE GET ERROR 9", "(Can't re-open CATASTRO.TXT)", "", kUnexpected});
}

TEST(FatalError, MonochromeDisplayGetsItsUnderline) {
  ChildDirectory dir;
  ChildSetup setup;
  setup.video_mode = 7;
  const Outcome out = dir.run([] { fatal_error("X"); }, setup);
  ASSERT_TRUE(out.dumped);
  EXPECT_EQ(out.screen.cursor_start, 11);
  EXPECT_EQ(out.screen.cursor_end, 12);
}

// The box shows the message; only what explains it, which has no room there, goes to
// standard error as well (below the screen, once the terminal is back: see the pelrix
// test on a classic host file, which runs the terminal screen itself).
TEST(FatalError, WithATerminalOnlyTheExplanationGoesToStandardError) {
  if (!fatal_test::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminals here";
  ChildDirectory dir;
  ChildSetup setup;
  setup.stdout_terminal = true;
  Outcome out = dir.run([] { fatal_error("BTRIEVE %s", "GET ERROR 4"); }, setup);
  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(out.error_output, "");
  EXPECT_EQ(ChildDirectory::read(dir.log_path()), kStamp + " BTRIEVE GET ERROR 4\r\n");

  out = dir.run(
      [] {
        fatal_explain("status 46: access to file denied: /srv/bbs/GALMSG.DAT: why");
        fatal_error("BTRIEVE %s ON FILE \"%s\"", "OPEN ERROR 46", "GALMSG.DAT");
      },
      setup);
  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(out.error_output,
            "BTRIEVE OPEN ERROR 46 ON FILE \"GALMSG.DAT\" (status 46: access to file denied: "
            "/srv/bbs/GALMSG.DAT: why)\n");
}

TEST(OutOfMemory, AdviceWaitsForOneKeyAndNothingBlinks) {
  ChildDirectory dir;
  const std::string earlier = "EARLIER\r\n";
  dir.write(dir.log_path(), earlier);
  ChildSetup setup;
  setup.keys = {'x', 'y'};
  const Outcome out = dir.run([] { out_of_memory(); }, setup);

  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(ChildDirectory::read(dir.log_path()),
            earlier + kStamp + " There is not enough memory to continue.\r\n");
  EXPECT_EQ(out.error_output, "There is not enough memory to continue.\n");
  ASSERT_TRUE(out.dumped);
  const ScreenDump& s = out.screen;
  expect_box_frame(s, 0x5E);
  for (int row = 8; row <= 16; ++row) {
    for (int col = 7; col <= 73; ++col) ASSERT_EQ(s.attr(col, row) & 0x80, 0);
  }
  expect_rows(s, {kStamp, "There is not enough memory to continue.",
                  "Please either reduce your memory requirements",
                  "or install more memory, and try again.", kUnexpected});
  for (int c = 12; c < 12 + static_cast<int>(kUnexpected.size()); ++c) {
    EXPECT_EQ(s.attr(c, 14), 0x4E) << "column " << c;
  }
  EXPECT_EQ(s.takes, 1);
  EXPECT_EQ(s.keys_left, 1);
  EXPECT_EQ(s.cursor_row, 23);
  EXPECT_EQ(s.cursor_column, 0);
}

TEST(OutOfMemory, UnopenableLogShowsOnlyTheFirstFailure) {
  ChildDirectory dir;
  std::filesystem::create_directory(dir.log_path());
  const Outcome out = dir.run([] { out_of_memory(); });
  EXPECT_EQ(out.status, 90);
  ASSERT_TRUE(out.dumped);
  EXPECT_EQ(out.screen.text(12), window_row("(Can't open CATASTRO.TXT)"));
  EXPECT_EQ(out.screen.text(13), window_row("Please either reduce your memory requirements"));
}

// A screen whose first wait (the box opening) raises a second fatal error.
class ReenteringScreen : public platform::MemoryScreen {
 public:
  void wait_ms(int milliseconds) override {
    MemoryScreen::wait_ms(milliseconds);
    if (waits.size() == 1) fatal_error("AGAIN %d", 1);
  }
};

// A keyboard whose read asks for memory that cannot be had.
class ReenteringKeyboard : public platform::MemoryKeyboard {
 public:
  std::uint16_t take_keystroke() override {
    get_memory(0);
    return MemoryKeyboard::take_keystroke();
  }
};

struct ReentryCase {
  const char* name;
  void (*raise)();
  bool reenter_from_screen;
  std::string appended;  // what the first entry logged before the second one
};

// Test output names the case rather than dumping its bytes.
void PrintTo(const ReentryCase& c, std::ostream* os) {
  *os << c.name;
}

const ReentryCase kReentryCases[] = {
    {"fatal_error_while_drawing", [] { fatal_error("FIRST"); }, true, ""},
    {"out_of_memory_while_drawing", [] { out_of_memory(); }, true, ""},
    {"out_of_memory_while_waiting_for_the_key", [] { out_of_memory(); }, false,
     kStamp + " There is not enough memory to continue.\r\n"},
};

class Reentry : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(Reentry, ShowsTheRebootNoticeExits80AndLogsNothingMore) {
  const ReentryCase& c = GetParam();
  ChildDirectory dir;
  dir.write(dir.log_path(), "EARLIER\r\n");
  static ReenteringScreen screen;
  static ReenteringKeyboard keyboard;
  ChildSetup setup;
  if (c.reenter_from_screen) {
    setup.screen = &screen;
  } else {
    setup.keyboard = &keyboard;
  }
  const Outcome out = dir.run(c.raise, setup);

  EXPECT_EQ(out.status, 80);
  EXPECT_EQ(ChildDirectory::read(dir.log_path()), "EARLIER\r\n" + c.appended);
  ASSERT_TRUE(out.dumped);
  const std::string notice = "         \x10\x10\x10 YOU SHOULD REBOOT YOUR COMPUTER \x11\x11\x11";
  EXPECT_EQ(out.screen.text(1, 12, 12 + static_cast<int>(notice.size()) - 1), notice);
  EXPECT_EQ(out.screen.attr(21, 1), 0x4E);
  EXPECT_EQ(out.screen.cursor_row, 23);
  EXPECT_EQ(out.screen.cursor_column, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reentry, ::testing::ValuesIn(kReentryCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace

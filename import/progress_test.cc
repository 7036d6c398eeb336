// The progress row: drawn on the bottom row while the walk runs, never overwritten by the
// run's lines, which scroll above it, and gone once the walk ends.
#include "import/progress.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "console/output.h"
#include "platform/memory_console.h"
#include "platform/screen.h"

namespace {

class Progress : public testing::Test {
 protected:
  void SetUp() override {
    reset_console_state();
    platform::set_screen(&screen_);
    progress_force(true);
  }
  void TearDown() override {
    progress_force(false);
    platform::set_screen(nullptr);
    reset_console_state();
  }

  std::string row(int r) const {
    std::string text = screen_.row_text(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  platform::MemoryScreen screen_;
};

TEST_F(Progress, StaysOnTheBottomRowWhileTheLinesScrollAbove) {
  con_printf("\nProcessing MHS Mail...\n");
  progress_start(40);
  EXPECT_EQ(row(kProgressRow), " Mail files: 0 done, 40 to do");
  EXPECT_EQ(screen_.cell(1, kProgressRow).attr, 0x70);
  for (int i = 0; i < 30; ++i) con_printf("\nLine %d\n", i);
  // The lines scrolled within the rows above; the last one stands on the row above it.
  EXPECT_EQ(row(kProgressRow - 2), "Line 29");
  EXPECT_EQ(row(kProgressRow - 1), "");
  EXPECT_EQ(row(kProgressRow), " Mail files: 0 done, 40 to do");
  // Drawn again only when the last drawing is old enough.
  progress_step(3);
  EXPECT_EQ(row(kProgressRow), " Mail files: 0 done, 40 to do");
  std::this_thread::sleep_for(std::chrono::milliseconds(kProgressEveryMs + 20));
  progress_step(4);
  EXPECT_EQ(row(kProgressRow), " Mail files: 4 done, 36 to do");

  progress_end();
  EXPECT_EQ(row(kProgressRow), "");
  EXPECT_EQ(screen_.cell(1, kProgressRow).attr, 0x07);
  // The screen is the window again: the next line has the bottom row to scroll through.
  con_printf("\nProcessed 4 Messages, left 0 for the BBS to process...\n");
  EXPECT_EQ(row(kProgressRow - 3), "Line 29");
  EXPECT_EQ(row(kProgressRow - 2), "");
  EXPECT_EQ(row(kProgressRow - 1), "Processed 4 Messages, left 0 for the BBS to process...");
  EXPECT_EQ(row(kProgressRow), "");
}

// Output already down to the bottom row is lifted by one line first, as its next line
// would have lifted it: no line is lost under the progress row, and no blank line either.
TEST_F(Progress, OutputOnTheBottomRowIsLiftedFirst) {
  for (int i = 0; i < 12; ++i) con_printf("\nLine %d\n", i);
  std::uint8_t r = 0, c = 0;
  get_cursor(&r, &c);
  ASSERT_EQ(r, kProgressRow);
  ASSERT_EQ(row(kProgressRow - 1), "Line 11");
  progress_start(5);
  con_printf("\nLine 12\n");
  EXPECT_EQ(row(kProgressRow - 4), "Line 11");
  EXPECT_EQ(row(kProgressRow - 3), "");
  EXPECT_EQ(row(kProgressRow - 2), "Line 12");
  EXPECT_EQ(row(kProgressRow - 1), "");  // where the output goes on
  EXPECT_EQ(row(kProgressRow), " Mail files: 0 done, 5 to do");
  progress_end();
}

// Without a drawn screen (and without the test's asking) nothing of it is shown.
TEST_F(Progress, NothingWithoutADrawnScreen) {
  progress_force(false);
  for (int i = 0; i < 12; ++i) con_printf("\nLine %d\n", i);
  progress_start(5);
  EXPECT_EQ(row(kProgressRow), "");
  con_printf("\nLine 12\n");
  EXPECT_EQ(row(kProgressRow - 1), "Line 12");  // the whole screen is the window still
  progress_end();
}

}  // namespace

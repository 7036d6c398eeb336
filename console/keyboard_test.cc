// key_waiting and read_key on the in-memory keyboard.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "platform/memory_console.h"

namespace {

// Each test presses keystrokes into an in-memory keyboard, which the fixture installs for the test
// and removes afterwards, and reads them back through key_waiting and read_key.
class ConsoleKeyboard : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_keyboard(&keys); }
  void TearDown() override { platform::set_keyboard(nullptr); }
  platform::MemoryKeyboard keys;
};

TEST_F(ConsoleKeyboard, WaitingKeyStaysUntilRead) {
  EXPECT_EQ(key_waiting(), 0);
  keys.press(0x1E41);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(key_waiting(), 1);
  EXPECT_EQ(keys.takes, 0);
  EXPECT_EQ(read_key(), 0x41);
  EXPECT_EQ(key_waiting(), 0);
}

TEST_F(ConsoleKeyboard, ReadGivesTheCharacterOrTheScanCodeTimes256) {
  struct Case {
    std::uint16_t keystroke;
    std::uint16_t want;
  };
  // A low byte other than zero is the result: 0x1E41 gives 0x41, which is 65. 0x3B00 has none and
  // comes back whole.
  const Case cases[] = {
      {0x1E41, 65}, {0x3B00, 0x3B00}, {0x4800, 0x4800}, {0x011B, 0x1B}, {0x00E0, 0xE0}};
  for (const Case& c : cases) keys.press(c.keystroke);
  for (const Case& c : cases) EXPECT_EQ(read_key(), c.want);
}

}  // namespace

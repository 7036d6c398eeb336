// console_demo: draws a small screen through the console on the real screen and
// keyboard, for trying the terminal by hand and for the terminal tests.
//   console_demo show   draw and end
//   console_demo wait   draw, then end when a key is waiting (the key is not read)
//   console_demo hang   draw, then wait without end, never looking at the keyboard
//   console_demo read N draw, then read N keys and print each keystroke value
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen_areas.h"
#include "platform/screen.h"

namespace {

void draw() {
  platform::screen().clear_screen(0x07);
  con_printf("\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB8\n");
  con_printf("\xB3 console  \xB3\n");
  con_printf("\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE\n");
  set_color(0x4E);
  con_printf("\x10\x10\x10 %s \x11\x11\x11", "NOTICE");
  set_color(0x07);
  con_printf("\n");

  // A 6 x 3 picture: blinking frame, bright white text area.
  std::vector<std::uint8_t> picture(80 * 3 * 2, 0);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 6; ++col) {
      const bool edge = row == 0 || row == 2 || col == 0 || col == 5;
      picture[static_cast<std::size_t>((row * 80 + col) * 2)] = edge ? 0xDB : ' ';
      picture[static_cast<std::size_t>((row * 80 + col) * 2 + 1)] = edge ? 0xDE : 0x4F;
    }
  }
  put_screen_image(picture.data(), 0, 0, 5, 2, 30, 1);
  platform::screen().set_cursor_lines(4, 7);
  move_cursor(0, 6);
  con_printf("ready\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "show";
  draw();
  if (std::strcmp(mode, "wait") == 0) {
    for (int i = 0; i < 2000 && !key_waiting(); ++i) platform::screen().wait_ms(10);
    con_printf(key_waiting() ? "stopped\n" : "no key\n");
  } else if (std::strcmp(mode, "hang") == 0) {
    for (;;) platform::screen().wait_ms(10);
  } else if (std::strcmp(mode, "read") == 0) {
    const int count = argc > 2 ? std::atoi(argv[2]) : 1;
    for (int i = 0; i < count; ++i) con_printf("key %X\n", read_key());
  }
  con_printf("done\n");
  return 0;
}

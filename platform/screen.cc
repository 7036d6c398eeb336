// Which screen the console draws on.
#include "platform/screen.h"

#include "platform/stdio_query.h"
#include "platform/terminal_screen.h"

namespace platform {

namespace {
// Null stands for the terminal screen, which screen() asks for on each call, so that screen is
// made only when first needed.
Screen* installed = nullptr;
}

Screen& screen() {
  if (installed != nullptr) return *installed;
  return terminal_screen();
}

void set_screen(Screen* s) {
  installed = s;
}

bool screen_drawn_on_terminal() {
  return installed == nullptr && screen_drawn_on_stdout();
}

}  // namespace platform

// Which screen the console draws on.
#include "platform/screen.h"

#include "platform/terminal_screen.h"

namespace platform {

namespace {
Screen* installed = nullptr;
}

Screen& screen() {
  if (installed != nullptr) return *installed;
  return terminal_screen();
}

void set_screen(Screen* s) {
  installed = s;
}

}  // namespace platform

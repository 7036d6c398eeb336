// Which screen the console draws on.
#include "platform/screen.h"

#include "platform/memory_console.h"

namespace platform {

namespace {
Screen* installed = nullptr;
}

Screen& screen() {
  if (installed != nullptr) return *installed;
  static MemoryScreen fallback;
  return fallback;
}

void set_screen(Screen* s) {
  installed = s;
}

}  // namespace platform

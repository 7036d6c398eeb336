// Which keyboard the console reads.
#include "platform/keyboard.h"

#include "platform/terminal_keyboard.h"

namespace platform {

namespace {
Keyboard* installed = nullptr;
}

Keyboard& keyboard() {
  if (installed != nullptr) return *installed;
  return terminal_keyboard();
}

void set_keyboard(Keyboard* k) {
  installed = k;
}

}  // namespace platform

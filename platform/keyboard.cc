// Which keyboard the console reads.
#include "platform/keyboard.h"

#include "platform/memory_console.h"

namespace platform {

namespace {
Keyboard* installed = nullptr;
}

Keyboard& keyboard() {
  if (installed != nullptr) return *installed;
  static MemoryKeyboard fallback;
  return fallback;
}

void set_keyboard(Keyboard* k) {
  installed = k;
}

}  // namespace platform

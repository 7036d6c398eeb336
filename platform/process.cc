// Process exit through the C library, so that registered functions run and stdio
// streams (the open files among them) are flushed.
#include "platform/process.h"

#include <cstdlib>

namespace platform {

void at_process_exit(void (*fn)()) {
  std::atexit(fn);
}

void exit_process(int status) {
  std::exit(status);
}

}  // namespace platform

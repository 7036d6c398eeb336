// Process exit through the C library, so that registered functions run and stdio
// streams (the open files among them) are flushed.
#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

void at_process_exit(void (*fn)()) {
  std::atexit(fn);
}

int process_id() {
  return static_cast<int>(::getpid());
}

void exit_process(int status) {
  std::exit(status);
}

}  // namespace platform

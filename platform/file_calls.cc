// The system's own calls, as the platform's default table.
#include "platform/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {
namespace {

int system_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

const FileCalls kSystemCalls = {system_open, ::write, ::fsync, ::renameat2, ::unlinkat};
const FileCalls* current = &kSystemCalls;

}  // namespace

const FileCalls& file_calls() {
  return *current;
}

void set_file_calls(const FileCalls* calls) {
  current = calls != nullptr ? calls : &kSystemCalls;
}

}  // namespace platform

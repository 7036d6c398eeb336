// The system's own file calls, as the engine's default table.
#include "recman/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace recman {
namespace {

int system_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

const FileCalls kSystemCalls = {system_open, ::mkostemp, ::link, ::rename, ::unlink, ::fsync};
const FileCalls* current = &kSystemCalls;

}  // namespace

const FileCalls& file_calls() {
  return *current;
}

void set_file_calls(const FileCalls* calls) {
  current = calls != nullptr ? calls : &kSystemCalls;
}

}  // namespace recman

// The system calls through which the platform changes files and directories: the
// program's own files created and appended to, entries renamed and deleted, files and
// directories synced. They are the system's own unless a test puts another table in
// their place: a model of the disk records every change through it, so the platform
// changes files through nothing else. (The record manager has a table of its own,
// recman/file_calls.h.)
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);  // only where it may create
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  int (*unlinkat)(int dir, const char* name, int flags);
};

// The table in use.
const FileCalls& file_calls();

// Puts calls in place of the system's (nullptr: the system's again). The table must
// outlive its use.
void set_file_calls(const FileCalls* calls);

}  // namespace platform

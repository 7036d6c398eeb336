// The calls through which the engine changes files itself, beside what SQLite does: the
// temporary file of Create, its link or rename into place and the sync of its
// directory, the marks of connections, and the leftovers the engine removes. They are
// the system's own unless a test puts another table in their place: a model of the disk
// records every change through it, so the engine changes files through nothing else.
#pragma once

#include <sys/types.h>

namespace recman {

struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);  // only where it may create
  int (*mkostemp)(char* path_template, int flags);
  int (*link)(const char* from, const char* to);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*fsync)(int fd);
};

// The table in use.
const FileCalls& file_calls();

// Puts calls in place of the system's (nullptr: the system's again). The table must
// outlive its use; set it before the first Engine call of the process.
void set_file_calls(const FileCalls* calls);

}  // namespace recman

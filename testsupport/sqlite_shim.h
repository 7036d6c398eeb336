// For tests: a shim over SQLite's file layer for a child process, which kills the process
// (SIGKILL) before a chosen file call or stops it after one until the parent lets it go
// on; and a directory's names. Install it in a forked child only, before the child makes
// its first Engine.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/forwarding_vfs.h"

namespace testsupport {

// Once armed, it counts the calls that change files (open, write, sync, truncate,
// delete). At call number kill_at the process dies by SIGKILL before the call is made;
// after a call of kind pause_kind on a file whose name holds pause_name, it tells the
// parent through a pipe and waits for a byte before it goes on.

struct Shim {
  bool armed = false;
  int calls = 0;
  int kill_at = INT_MAX;
  int pause_kind = -1;
  const char* pause_name = "";
  int paused_fd = -1, resume_fd = -1;
};
inline Shim shim;

inline int shim_before(Kind, const char*) {
  if (shim.armed && ++shim.calls == shim.kill_at) raise(SIGKILL);
  return SQLITE_OK;
}
inline void shim_after(Kind kind, const char* name) {
  if (!shim.armed || kind != shim.pause_kind || !std::strstr(name, shim.pause_name)) return;
  shim.pause_kind = -1;  // once
  char byte = 1;
  if (write(shim.paused_fd, &byte, 1) != 1 || read(shim.resume_fd, &byte, 1) != 1) _exit(3);
}

inline void install_shim() {
  install_forwarding_vfs("recman-leftovers-shim", shim_before, shim_after);
}

// The names in dir, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}
}  // namespace testsupport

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

namespace testsupport {

// Once armed, it counts the calls that change files (open, write, sync, truncate,
// delete). At call number kill_at the process dies by SIGKILL before the call is made;
// after a call of kind pause_kind on a file whose name holds pause_name, it tells the
// parent through a pipe and waits for a byte before it goes on.

enum Kind { kOpenFile, kWrite, kSync, kTruncate, kDelete };

struct Shim {
  bool armed = false;
  int calls = 0;
  int kill_at = INT_MAX;
  int pause_kind = -1;
  const char* pause_name = "";
  int paused_fd = -1, resume_fd = -1;
};
inline Shim shim;

inline sqlite3_vfs* shim_real_vfs = nullptr;
inline sqlite3_vfs shim_vfs;

struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  char name[512];
};

inline void shim_before(Kind) {
  if (shim.armed && ++shim.calls == shim.kill_at) raise(SIGKILL);
}
inline void shim_after(Kind kind, const char* name) {
  if (!shim.armed || kind != shim.pause_kind || !std::strstr(name, shim.pause_name)) return;
  shim.pause_kind = -1;  // once
  char byte = 1;
  if (write(shim.paused_fd, &byte, 1) != 1 || read(shim.resume_fd, &byte, 1) != 1) _exit(3);
}

inline ShimFile* shim_of(sqlite3_file* f) {
  return reinterpret_cast<ShimFile*>(f);
}
inline sqlite3_file* shim_real(sqlite3_file* f) {
  return shim_of(f)->real;
}
inline int shim_close(sqlite3_file* f) {
  return shim_real(f)->pMethods->xClose(shim_real(f));
}
inline int shim_read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return shim_real(f)->pMethods->xRead(shim_real(f), p, n, at);
}
inline int shim_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  shim_before(kWrite);
  int rc = shim_real(f)->pMethods->xWrite(shim_real(f), p, n, at);
  shim_after(kWrite, shim_of(f)->name);
  return rc;
}
inline int shim_truncate(sqlite3_file* f, sqlite3_int64 size) {
  shim_before(kTruncate);
  int rc = shim_real(f)->pMethods->xTruncate(shim_real(f), size);
  shim_after(kTruncate, shim_of(f)->name);
  return rc;
}
inline int shim_sync(sqlite3_file* f, int flags) {
  shim_before(kSync);
  int rc = shim_real(f)->pMethods->xSync(shim_real(f), flags);
  shim_after(kSync, shim_of(f)->name);
  return rc;
}
inline int shim_size(sqlite3_file* f, sqlite3_int64* size) {
  return shim_real(f)->pMethods->xFileSize(shim_real(f), size);
}
inline int shim_lock(sqlite3_file* f, int level) {
  return shim_real(f)->pMethods->xLock(shim_real(f), level);
}
inline int shim_unlock(sqlite3_file* f, int level) {
  return shim_real(f)->pMethods->xUnlock(shim_real(f), level);
}
inline int shim_reserved(sqlite3_file* f, int* out) {
  return shim_real(f)->pMethods->xCheckReservedLock(shim_real(f), out);
}
inline int shim_control(sqlite3_file* f, int op, void* arg) {
  return shim_real(f)->pMethods->xFileControl(shim_real(f), op, arg);
}
inline int shim_sector(sqlite3_file* f) {
  return shim_real(f)->pMethods->xSectorSize(shim_real(f));
}
inline int shim_device(sqlite3_file* f) {
  return shim_real(f)->pMethods->xDeviceCharacteristics(shim_real(f));
}

// Version 1: no shared memory and no memory mapping, which rollback journals do not use.
inline const sqlite3_io_methods kShimMethods = {
    1,         shim_close,  shim_read,     shim_write,   shim_truncate, shim_sync,   shim_size,
    shim_lock, shim_unlock, shim_reserved, shim_control, shim_sector,   shim_device, nullptr,
    nullptr,   nullptr,     nullptr,       nullptr,      nullptr};

inline int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags,
                     int* out_flags) {
  shim_before(kOpenFile);
  ShimFile* s = shim_of(f);
  s->real = reinterpret_cast<sqlite3_file*>(s + 1);
  std::snprintf(s->name, sizeof s->name, "%s", name ? name : "");
  int rc = shim_real_vfs->xOpen(shim_real_vfs, name, s->real, flags, out_flags);
  s->base.pMethods = rc == SQLITE_OK ? &kShimMethods : nullptr;
  shim_after(kOpenFile, s->name);
  return rc;
}
inline int shim_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  shim_before(kDelete);
  int rc = shim_real_vfs->xDelete(shim_real_vfs, name, sync_dir);
  shim_after(kDelete, name);
  return rc;
}

inline void install_shim() {
  shim_real_vfs = sqlite3_vfs_find(nullptr);
  shim_vfs = *shim_real_vfs;
  shim_vfs.zName = "recman-leftovers-shim";
  shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + shim_real_vfs->szOsFile;
  shim_vfs.xOpen = shim_open;
  shim_vfs.xDelete = shim_delete;
  sqlite3_vfs_register(&shim_vfs, 1);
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

// For tests and benchmarks: a file layer over SQLite's default one that passes every call
// on unchanged and shows its user each call that changes a file (open, write, sync,
// truncate, delete), before and after it is made. The hook before a call may fail it.
// A model of the disk may also see each such call with its arguments, and keep the syncs
// from the disk (it models them itself).
#pragma once

#include <sqlite3.h>

#include <cstdio>

namespace testsupport {

enum Kind { kOpenFile, kWrite, kSync, kTruncate, kDelete };

// Called before each call that changes a file, with the file's name; a result other than
// SQLITE_OK fails the call with that code without making it.
using BeforeFileCall = int (*)(Kind kind, const char* name);
// Called after each such call that was made.
using AfterFileCall = void (*)(Kind kind, const char* name);

// A call that was made, with its arguments, for a model of the disk. Besides the kinds
// above it sees kCloseFile, which the hooks do not.
inline constexpr int kCloseFile = kDelete + 1;
struct FileCall {
  int kind;
  const void* file;  // the open file (one object while it is open); nullptr for kDelete
  const char* name;
  const void* data;      // kWrite: the bytes
  sqlite3_int64 offset;  // kWrite: where they go; kTruncate: the new size
  int amount;            // kWrite: how many
  int flags;             // kOpenFile: SQLite's open flags; kSync: its sync flags;
                         // kDelete: its dirSync argument
};
using FileCallObserver = void (*)(const FileCall& call);

namespace forwarding_vfs_detail {

inline sqlite3_vfs* real_vfs = nullptr;
inline sqlite3_vfs vfs;
inline BeforeFileCall before = nullptr;
inline AfterFileCall after = nullptr;
inline FileCallObserver observer = nullptr;
inline bool pass_syncs = true;

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the real file's object follows this one
  char name[512];
};

inline File* of(sqlite3_file* f) {
  return reinterpret_cast<File*>(f);
}
inline sqlite3_file* real(sqlite3_file* f) {
  return of(f)->real;
}
inline int call_before(Kind kind, const char* name) {
  return before ? before(kind, name) : SQLITE_OK;
}
inline void call_after(Kind kind, const char* name) {
  if (after) after(kind, name);
}
inline void observe(int kind, sqlite3_file* f, const char* name, const void* data = nullptr,
                    sqlite3_int64 offset = 0, int amount = 0, int flags = 0) {
  if (observer) observer(FileCall{kind, f, name, data, offset, amount, flags});
}

inline int close(sqlite3_file* f) {
  observe(kCloseFile, f, of(f)->name);
  return real(f)->pMethods->xClose(real(f));
}
inline int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return real(f)->pMethods->xRead(real(f), p, n, at);
}
inline int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  if (int rc = call_before(kWrite, of(f)->name); rc != SQLITE_OK) return rc;
  int rc = real(f)->pMethods->xWrite(real(f), p, n, at);
  call_after(kWrite, of(f)->name);
  if (rc == SQLITE_OK) observe(kWrite, f, of(f)->name, p, at, n);
  return rc;
}
inline int truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = call_before(kTruncate, of(f)->name); rc != SQLITE_OK) return rc;
  int rc = real(f)->pMethods->xTruncate(real(f), size);
  call_after(kTruncate, of(f)->name);
  if (rc == SQLITE_OK) observe(kTruncate, f, of(f)->name, nullptr, size);
  return rc;
}
inline int sync(sqlite3_file* f, int flags) {
  if (int rc = call_before(kSync, of(f)->name); rc != SQLITE_OK) return rc;
  int rc = pass_syncs ? real(f)->pMethods->xSync(real(f), flags) : SQLITE_OK;
  call_after(kSync, of(f)->name);
  if (rc == SQLITE_OK) observe(kSync, f, of(f)->name, nullptr, 0, 0, flags);
  return rc;
}
inline int size(sqlite3_file* f, sqlite3_int64* out) {
  return real(f)->pMethods->xFileSize(real(f), out);
}
inline int lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
inline int unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
inline int reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
inline int control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
inline int sector(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
inline int device(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Memory-mapped reads pass on too: the engine maps each file's header (its change
// counter), and a layer without them would turn every read of it into a pread that the
// engine makes nowhere else. Writes never go through a mapping, so every write is still
// seen. No shared memory, which rollback journals do not use: a file stays out of WAL
// mode through this layer, as before.
inline int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
  return real(f)->pMethods->xFetch(real(f), at, n, p);
}
inline int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return real(f)->pMethods->xUnfetch(real(f), at, p);
}

inline const sqlite3_io_methods kMethods = {
    3,       close,  read,   write,   truncate, sync,    size,    lock,  unlock, reserved,
    control, sector, device, nullptr, nullptr,  nullptr, nullptr, fetch, unfetch};

inline int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = of(f);
  file->base.pMethods = nullptr;
  std::snprintf(file->name, sizeof file->name, "%s", name ? name : "");
  if (int rc = call_before(kOpenFile, file->name); rc != SQLITE_OK) return rc;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out_flags);
  file->base.pMethods = rc == SQLITE_OK ? &kMethods : nullptr;
  call_after(kOpenFile, file->name);
  if (rc == SQLITE_OK) observe(kOpenFile, f, file->name, nullptr, 0, 0, flags);
  return rc;
}
inline int remove(sqlite3_vfs*, const char* name, int sync_dir) {
  if (int rc = call_before(kDelete, name); rc != SQLITE_OK) return rc;
  int rc = real_vfs->xDelete(real_vfs, name, pass_syncs ? sync_dir : 0);
  call_after(kDelete, name);
  if (rc == SQLITE_OK) observe(kDelete, nullptr, name, nullptr, 0, 0, sync_dir);
  return rc;
}

}  // namespace forwarding_vfs_detail

// Makes the forwarding layer, named name, SQLite's default file layer with the given
// hooks (either may be null); call it before the first database is opened. Installing
// again only changes the hooks.
inline void install_forwarding_vfs(const char* name, BeforeFileCall before,
                                   AfterFileCall after = nullptr) {
  namespace d = forwarding_vfs_detail;
  d::before = before;
  d::after = after;
  if (d::real_vfs != nullptr) return;
  d::real_vfs = sqlite3_vfs_find(nullptr);
  d::vfs = *d::real_vfs;
  d::vfs.zName = name;
  d::vfs.szOsFile = static_cast<int>(sizeof(d::File)) + d::real_vfs->szOsFile;
  d::vfs.xOpen = d::open;
  d::vfs.xDelete = d::remove;
  sqlite3_vfs_register(&d::vfs, 1);
}

// Shows every call that changed a file, with its arguments, to observer (nullptr: to
// none); with pass_syncs false the layer makes no sync (xSync succeeds without one, and
// xDelete syncs no directory), for a model that keeps durability itself.
inline void set_file_call_observer(FileCallObserver observer, bool pass_syncs = true) {
  forwarding_vfs_detail::observer = observer;
  forwarding_vfs_detail::pass_syncs = pass_syncs;
}

// Gives SQLite its own file layer back as the default; files opened through the
// forwarding layer must be closed first.
inline void uninstall_forwarding_vfs() {
  namespace d = forwarding_vfs_detail;
  if (d::real_vfs == nullptr) return;
  sqlite3_vfs_unregister(&d::vfs);
  sqlite3_vfs_register(d::real_vfs, 1);
  d::real_vfs = nullptr;
  d::before = nullptr;
  d::after = nullptr;
  d::observer = nullptr;
  d::pass_syncs = true;
}

}  // namespace testsupport

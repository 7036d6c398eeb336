// A shim over SQLite's default file layer that counts xWrite and xSync calls and passes
// every call on unchanged.
#include "bench/write_counter.h"

#include <sqlite3.h>

#include <atomic>

namespace bench {
namespace {

std::atomic<std::uint64_t> writes{0};
std::atomic<std::uint64_t> syncs{0};
sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs counting_vfs;

struct CountedFile {
  sqlite3_file base;
  sqlite3_file* real;  // the real file's object follows this one
};

sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<CountedFile*>(f)->real;
}

int close_file(sqlite3_file* f) {
  return real(f)->pMethods->xClose(real(f));
}
int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return real(f)->pMethods->xRead(real(f), p, n, at);
}
int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  writes.fetch_add(1, std::memory_order_relaxed);
  return real(f)->pMethods->xWrite(real(f), p, n, at);
}
int truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real(f)->pMethods->xTruncate(real(f), size);
}
int sync(sqlite3_file* f, int flags) {
  syncs.fetch_add(1, std::memory_order_relaxed);
  return real(f)->pMethods->xSync(real(f), flags);
}
int size(sqlite3_file* f, sqlite3_int64* out) {
  return real(f)->pMethods->xFileSize(real(f), out);
}
int lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int sector(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int device(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: no shared memory or memory mapping, which rollback journals do without.
const sqlite3_io_methods kMethods = {
    1,       close_file, read,   write,   truncate, sync,    size,    lock,    unlock, reserved,
    control, sector,     device, nullptr, nullptr,  nullptr, nullptr, nullptr, nullptr};

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* counted = reinterpret_cast<CountedFile*>(f);
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  int rc = real_vfs->xOpen(real_vfs, name, counted->real, flags, out_flags);
  counted->base.pMethods = rc == SQLITE_OK ? &kMethods : nullptr;
  return rc;
}

}  // namespace

void count_writes() {
  if (real_vfs) return;
  real_vfs = sqlite3_vfs_find(nullptr);
  counting_vfs = *real_vfs;
  counting_vfs.zName = "pelrix-bench-counting";
  counting_vfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + real_vfs->szOsFile;
  counting_vfs.xOpen = open_file;
  sqlite3_vfs_register(&counting_vfs, 1);
}

std::uint64_t writes_so_far() {
  return writes.load(std::memory_order_relaxed);
}

std::uint64_t syncs_so_far() {
  return syncs.load(std::memory_order_relaxed);
}

}  // namespace bench

// A shim over SQLite's default file layer that counts xWrite and xSync calls and passes
// every call on unchanged.
#include "bench/write_counter.h"

#include <sqlite3.h>

#include <atomic>

#include "testsupport/forwarding_vfs.h"

namespace bench {
namespace {

std::atomic<std::uint64_t> writes{0};
std::atomic<std::uint64_t> syncs{0};

int count(testsupport::Kind kind, const char*) {
  if (kind == testsupport::kWrite) writes.fetch_add(1, std::memory_order_relaxed);
  if (kind == testsupport::kSync) syncs.fetch_add(1, std::memory_order_relaxed);
  return SQLITE_OK;
}

}  // namespace

void count_writes() {
  testsupport::install_forwarding_vfs("pelrix-bench-counting", count);
}

std::uint64_t writes_so_far() {
  return writes.load(std::memory_order_relaxed);
}

std::uint64_t syncs_so_far() {
  return syncs.load(std::memory_order_relaxed);
}

}  // namespace bench

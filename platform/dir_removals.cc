// Deletions on helper threads (dir_removals.h). The names are shared out one at a time
// through an atomic index, so a helper held up by a slow deletion does not hold up the
// rest; each helper writes only the outcome of the names it took.
#include "platform/dir_removals.h"

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

#include "platform/dir_changes.h"
#include "platform/file_calls.h"
#include "platform/open_directory.h"
#include "platform/process.h"

namespace platform {
namespace {

struct Work {
  OpenDirectory* dir = nullptr;
  std::vector<std::string> names;
  std::vector<int> errors;  // by index of names: 0, or why it was not deleted
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> helpers;
  bool under_way = false;
};

Work work;
int thread_count = kRemovalThreads;

void delete_names() {
  for (;;) {
    const std::size_t i = work.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= work.names.size()) return;
    const std::string& name = work.names[i];
    if (change_refused((work.dir->dos_prefix + name).c_str())) {
      work.errors[i] = EACCES;  // as the system refuses it for want of rights
    } else if (file_calls().unlinkat(work.dir->fd, name.c_str(), 0) != 0) {
      work.errors[i] = errno;
    }
  }
}

void join_helpers() {
  for (std::thread& t : work.helpers) t.join();
  work.helpers.clear();
}

// Helpers made with every signal blocked inherit that mask, so that a stop key or a
// signal is always handled on the caller's thread.
void start_helpers(std::size_t count) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  for (std::size_t i = 0; i < count; ++i) work.helpers.emplace_back(delete_names);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void removals_start(OpenDirectory* dir, std::vector<std::string> names) {
  static bool hooked = false;
  if (!hooked) at_process_exit(join_helpers);  // an exit never leaves a helper running
  hooked = true;
  removals_finish();
  work.dir = dir;
  work.names = std::move(names);
  work.errors.assign(work.names.size(), 0);
  work.next.store(0, std::memory_order_relaxed);
  work.under_way = true;
  const std::size_t count = std::min(work.names.size(), static_cast<std::size_t>(thread_count));
  if (count == 0) {
    delete_names();
  } else {
    start_helpers(count);
  }
}

std::vector<int> removals_finish() {
  std::vector<int> errors;
  if (!work.under_way) return errors;
  join_helpers();
  errors.swap(work.errors);
  work.names.clear();
  work.dir = nullptr;
  work.under_way = false;
  return errors;
}

void set_removal_threads(int threads) {
  thread_count = threads < 0 ? 0 : threads;
}

}  // namespace platform

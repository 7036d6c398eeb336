// The run lock on Linux: flock on a descriptor of the directory. The descriptor is not
// inherited by programs that the run starts, and the kernel drops the lock when the
// process ends in any way.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/run_lock.h"

namespace platform {
namespace {

int lock_fd = -1;

}  // namespace

RunLock run_lock_take(const char* directory) {
  if (lock_fd >= 0) return RunLock::held;
  int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return RunLock::unavailable;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? RunLock::busy : RunLock::unavailable;
  }
  lock_fd = fd;
  return RunLock::held;
}

void run_lock_release() {
  if (lock_fd < 0) return;
  ::close(lock_fd);  // closing the only descriptor releases the flock
  lock_fd = -1;
}

}  // namespace platform

// The run lock on Linux: flock on a descriptor of the directory. The descriptor is not
// inherited by programs that the run starts, and the kernel drops the lock when the
// process ends in any way.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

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

int run_lock_holder(const char* directory) {
  struct stat st;
  if (::stat(directory, &st) != 0) return -1;
  // The kernel lists every lock with the device and inode it is on; a flock shows as
  // "FLOCK ADVISORY WRITE pid major:minor:inode ...", one waiting for it with "->" first.
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return -1;
  char line[256];
  int holder = 0;
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], mode[16], access[16];
    int pid = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &pid,
                    &major_number, &minor_number, &inode) != 7)
      continue;
    if (std::string_view(kind) == "FLOCK" && major_number == major(st.st_dev) &&
        minor_number == minor(st.st_dev) && inode == st.st_ino)
      holder = pid > 0 ? pid : -1;
  }
  std::fclose(locks);
  return holder;
}

void run_lock_release() {
  if (lock_fd < 0) return;
  ::close(lock_fd);  // closing the only descriptor releases the flock
  lock_fd = -1;
}

}  // namespace platform

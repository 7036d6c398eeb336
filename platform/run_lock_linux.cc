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
#include <string>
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

namespace {

// The kernel's list of locks, each with the device and inode it is on.
std::string read_locks() {
  std::string text;
  int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The holder of a flock on the file in the list; 0 when there is none.
int holder_in(const std::string& text, const struct stat& st) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // "N: FLOCK ADVISORY WRITE pid major:minor:inode ...", one waiting for it with "->".
    char kind[16], mode[16], access[16];
    int pid = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &pid,
                    &major_number, &minor_number, &inode) != 7)
      continue;
    if (std::string_view(kind) == "FLOCK" && major_number == major(st.st_dev) &&
        minor_number == minor(st.st_dev) && inode == st.st_ino)
      return pid > 0 ? pid : -1;
  }
  return 0;
}

}  // namespace

int run_lock_holder(const char* directory) {
  struct stat st;
  if (::stat(directory, &st) != 0) return -1;
  if (::access("/proc/locks", R_OK) != 0) return -1;
  // The list comes a page at a time, and a lock that goes between two pages moves the
  // rest: an entry can be missed. Two reads alike were taken while it stood still.
  std::string before;
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string now = read_locks();
    if (int holder = holder_in(now, st)) return holder;
    if (now == before) return 0;
    before = std::move(now);
  }
  return 0;
}

void run_lock_release() {
  if (lock_fd < 0) return;
  ::close(lock_fd);  // closing the only descriptor releases the flock
  lock_fd = -1;
}

}  // namespace platform

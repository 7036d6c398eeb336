// The floors of the import benchmark (import_floors.h).
#include "bench/import_floors.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// One read covers up to this many bytes, so a file of 70,000 bytes takes three reads: 65,536, then
// 4,464, then 0 for the end.
constexpr std::size_t kReadSize = 65536;

// perror adds the text for errno, so call this directly after the call that failed. It ends the
// program, so a floor that was cut short never returns a time.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  std::perror(("import floor: " + what + " " + path).c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int open_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", dir);
  return fd;
}

// Reads the file at name in dir_fd to its end; appends its bytes to log_fd unless -1.
void read_file(int dir_fd, const char* name, std::vector<char>& buffer, int log_fd,
               const std::string& dir) {
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", dir + "/" + name);
  ssize_t n;
  // The loop ends on 0 at the end of the file and on -1 for an error; only the test after it tells
  // the two apart.
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    // A short write counts as a failure and is not continued, so the log holds each file whole or
    // the program stops.
    if (log_fd >= 0 && write(log_fd, buffer.data(), static_cast<std::size_t>(n)) != n)
      fail("cannot append to the log for", dir + "/" + name);
  }
  if (n < 0) fail("cannot read", dir + "/" + name);
  close(fd);
}

}  // namespace

std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) fail("cannot list", dir);
  while (dirent* e = readdir(d)) {
    // The list is complete before a caller renames or deletes anything, so claimed names cannot
    // turn up in it. Subdirectories, "." and ".." are left out.
    if (e->d_type == DT_REG) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

double read_and_unlink_floor(const std::string& dir) {
  // The clock starts before the directory is listed and sorted, so that work is part of the floor.
  Clock::time_point start = Clock::now();
  int dir_fd = open_directory(dir);
  std::vector<char> buffer(kReadSize);
  for (const std::string& name : sorted_names(dir)) {
    read_file(dir_fd, name.c_str(), buffer, -1, dir);
    if (unlinkat(dir_fd, name.c_str(), 0) != 0) fail("cannot delete", dir + "/" + name);
  }
  close(dir_fd);
  return seconds_since(start);
}

double durable_batch_floor(const std::string& dir, const std::string& log, int batch_files) {
  Clock::time_point start = Clock::now();
  int dir_fd = open_directory(dir);
  // An existing log is added to, not emptied.
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) fail("cannot open", log);
  std::vector<char> buffer(kReadSize);
  std::vector<std::string> claimed;
  // The order matters: the log must be on disk before any claimed file goes, or a power loss could
  // take both copies of a message. The directory's fsync then makes the deletions last.
  auto commit = [&] {
    if (fdatasync(log_fd) != 0) fail("cannot sync", log);
    for (const std::string& claim : claimed) {
      if (unlinkat(dir_fd, claim.c_str(), 0) != 0) fail("cannot delete", dir + "/" + claim);
    }
    if (fsync(dir_fd) != 0) fail("cannot sync", dir);
    claimed.clear();
  };
  for (const std::string& name : sorted_names(dir)) {
    std::string claim = ".claim." + name;
    if (renameat2(dir_fd, name.c_str(), dir_fd, claim.c_str(), RENAME_NOREPLACE) != 0)
      fail("cannot claim", dir + "/" + name);
    read_file(dir_fd, claim.c_str(), buffer, log_fd, dir);
    claimed.push_back(claim);
    // With batches of 250, 600 files commit after 250 and 500; the last 100 are left to the commit
    // after the loop.
    if (static_cast<int>(claimed.size()) == batch_files) commit();
  }
  if (!claimed.empty()) commit();
  close(log_fd);
  close(dir_fd);
  return seconds_since(start);
}

}  // namespace bench

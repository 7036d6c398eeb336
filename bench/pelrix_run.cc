// One run of the pelrix binary (pelrix_run.h).
#include "bench/pelrix_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "bench/import_hosts.h"

namespace bench {

PelrixRun run_pelrix(const std::string& pelrix, const std::string& dir) {
  using Clock = std::chrono::steady_clock;
  int keyboard[2];
  // The parent holds the write end until the child has exited, so a read from the keyboard waits
  // instead of meeting end of file.
  if (pipe(keyboard) != 0) bench_fail("cannot make a pipe");
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) bench_fail("cannot fork");
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    // The directory changes before execl, so a relative pelrix path is resolved from dir. A
    // failure here or in execl reaches the caller as status 127.
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(keyboard[0], 0);
    dup2(null, 1);
    close(keyboard[1]);
    execl(pelrix.c_str(), "pelrix", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keyboard[0]);
  int wait_status = 0;
  struct rusage usage = {};
  // wait4 fills usage for this child, not the maximum over earlier runs.
  if (wait4(child, &wait_status, 0, &usage) != child) bench_fail("cannot wait for pelrix");
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  close(keyboard[1]);
  if (!WIFEXITED(wait_status)) bench_fail("pelrix did not exit normally");
  // Linux gives ru_maxrss in kilobytes: 204800 becomes 200.
  return {elapsed, WEXITSTATUS(wait_status), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace bench

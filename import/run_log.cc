// Writing PELRIX.LOG.
#include "import/run_log.h"

#include <cstdio>

#include "console/output.h"
#include "import/import_run.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// Appends dated lines to the log, keeping the open handle and the run's start state in variables
// shared by the functions below. The expected order is open, start, any number of lines, end.
// Starting sets a flag that ending clears; if the process exits in between, the exit hook finds it
// still set and writes the closing line itself. While no log is open, lines are dropped, so
// callers need not check.
platform::File* log_file = nullptr;
bool started = false;
std::uint64_t started_ms = 0;

std::string stamp() {
  const platform::DosDate d = platform::clock().today();
  const platform::DosTime t = platform::clock().now();
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u pelrix[%d]: ", d.year, d.month,
                d.day, t.hour, t.minute, t.second, platform::process_id());
  return text;
}

// A process that ends before the end line: the fatal handler has said why on the screen
// and in CATASTRO.TXT; the log says where it stopped.
void at_exit() {
  if (!started) return;
  started = false;
  run_log_line("run ended without its summary (a fatal error: see CATASTRO.TXT)");
  platform::file_close(log_file);
  log_file = nullptr;
}

}  // namespace

void run_log_open() {
  if (log_file != nullptr) return;
  log_file = platform::file_open_log(kRunLogFile);
  if (log_file == nullptr) {
    con_printf("\nCould not open the run log %s: %s\n", kRunLogFile, platform::file_error_text());
  }
}

void run_log_line(const std::string& text) {
  if (log_file == nullptr) return;
  const std::string line = stamp() + text + "\n";
  platform::file_write(log_file, line.data(), line.size());
}

void run_log_start() {
  const ImportRun& run = import_run;
  run_log_line("run started: inbound directory " + std::string(run.mail_directory) +
               ", size limit " + std::to_string(run.size_limit));
  // The hook stays registered for the life of the process, so a second run in it must not add
  // another; the started flag decides whether the hook acts.
  static bool hooked = false;
  if (!hooked) platform::at_process_exit(at_exit);
  hooked = true;
  started = true;
  started_ms = platform::steady_ms();
}

void run_log_end() {
  const ImportRun& run = import_run;
  if (started) {
    const std::uint64_t millis = platform::steady_ms() - started_ms;
    char seconds[32];
    // Zero padding keeps the fraction right: 12005 ms gives "12.005 s", not "12.5 s".
    std::snprintf(seconds, sizeof seconds, "%llu.%03llu s",
                  static_cast<unsigned long long>(millis / 1000),
                  static_cast<unsigned long long>(millis % 1000));
    std::string text = "run ended: processed " + std::to_string(run.processed_count) + ", left " +
                       std::to_string(run.left_count);
    if (run.not_looked_at > 0)
      text += ", not looked at " + std::to_string(run.not_looked_at) + " (stopped)";
    run_log_line(text + "; " + seconds);
    started = false;
  }
  platform::file_close(log_file);
  // Null makes later lines do nothing and lets run_log_open open the log again.
  log_file = nullptr;
}

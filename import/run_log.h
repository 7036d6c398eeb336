// The run log, PELRIX.LOG in the host directory: one dated line for each mail file the
// run dealt with (its fate and why), and a line where a run starts and where it ends
// with its counts and the time it took. Opened once per run and appended to (so a
// rotation that renames the log loses nothing: the run goes on writing the old file, the
// next run makes a new one); each line is written whole as soon as it is known, so a run
// killed or ended by a fatal error leaves every line up to that point.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kRunLogFile[] = "PELRIX.LOG";

// Opens the log; when it cannot be opened the run says so once on the screen and goes
// on without it.
void run_log_open();

// "YYYY-MM-DD HH:MM:SS pelrix[PID]: " and the text, as one line; nothing without a log.
void run_log_line(const std::string& text);

// The start line. From here until run_log_end, a process that ends (a fatal error, an
// exit for want of memory) leaves a last line that says so.
void run_log_start();

// The end line with the counts and the time since run_log_start, then the log is closed.
void run_log_end();

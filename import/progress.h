// Progress of the walk on a drawn screen: how many mail files are done and how many are
// still to do, on the bottom row, a few times a second. While it shows, the console's
// output window leaves that row out, so the lines of the run scroll above it and never
// over it. Plain output (a pipe, a file, cron's mail) gets nothing of it.
#pragma once

#include <cstdint>

// Starts showing progress for a walk of total mail files, when the screen is drawn on a
// terminal (or when a test asked for it).
void progress_start(std::int32_t total);

// done mail files are dealt with; redraws when the last drawing is old enough.
void progress_step(std::int32_t done);

// Clears the row and gives the output window its whole screen back.
void progress_end();

// Test seam: show progress whatever standard output is.
void progress_force(bool on);

// Where it shows, and how often at most it is drawn again.
inline constexpr int kProgressRow = 24;
inline constexpr std::uint64_t kProgressEveryMs = 250;

// For benchmarks: SQLite's file layer with a count of the writes and syncs that reach the
// files (each write is one pwrite of a page, a journal record or a header), so that a
// benchmark can give the writes of one operation beside its time.
#pragma once

#include <cstdint>

namespace bench {

// Makes the counting file layer SQLite's default; call before any database is opened.
void count_writes();

// Writes and syncs so far, over every file of every connection of the process.
std::uint64_t writes_so_far();
std::uint64_t syncs_so_far();

}  // namespace bench

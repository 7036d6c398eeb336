// Where failures of SQLite and of the system become Btrieve statuses: the only place
// that knows both kinds of code. Each translation of a failure is also kept, so that a
// status as broad as 2 (I/O error) or 25 (create I/O error) can be told in the words a
// person looks for ("permission denied", "file cut off or damaged").
#pragma once

#include <cstdint>
#include <string>

namespace recman {

// The status for an SQLite result code (primary or extended); 0 for SQLITE_OK, ROW, DONE.
std::int16_t sqlite_status(int rc);

// The status for an errno value from a file-system call.
std::int16_t errno_status(int error);

// The last failure that sqlite_status or errno_status translated on this thread since
// forget_failure, in words for a person; empty when there was none.
std::string failure_words();
void forget_failure();

// The words for an SQLite result code and for an errno value.
std::string sqlite_words(int rc);
std::string errno_words(int error);

}  // namespace recman

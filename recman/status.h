// Where failures of SQLite and of the system become Btrieve statuses: the only place
// that knows both kinds of code.
#pragma once

#include <cstdint>

namespace recman {

// The status for an SQLite result code (primary or extended); 0 for SQLITE_OK, ROW, DONE.
std::int16_t sqlite_status(int rc);

// The status for an errno value from a file-system call.
std::int16_t errno_status(int error);

}  // namespace recman

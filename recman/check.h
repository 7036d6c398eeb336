// Checking a record-manager file for damage: SQLite's integrity check of the database,
// then what the file's own tables say of it (record count, the key entries of every
// record, the unique values of every key) against the records it holds. The file is only
// read; it is opened as the engine opens it, so an interrupted commit is rolled back first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recman/recman.h"

namespace recman {

struct CheckResult {
  std::int16_t status = kSuccess;   // kSuccess: the file was checked; else why it was not
                                    // (12 not there, 30 not one of ours, 85 held, 2 I/O...)
  std::int64_t records = 0;         // records the file holds
  int keys = 0;                     // keys of its description
  std::vector<std::string> faults;  // one line per fault; none: the file is sound
  std::string reason;               // for a status that says little (2, 25): what failed, in words
};

// Checks the file at path. A kind of fault found many times is reported for its first
// occurrences and then counted in one line.
CheckResult check_file(const std::string& path, const Settings& settings = {});

}  // namespace recman

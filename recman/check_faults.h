// What the checks of both layouts share: the faults found, by kind, the first few of
// each kind in full and the rest counted in one line; SQLite's own integrity check; and
// the check of each layout, which check_file (check.cc) calls for the file it chooses.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "recman/check.h"

namespace recman {

class Faults {
 public:
  static constexpr int kShownPerKind = 10;

  explicit Faults(std::vector<std::string>& out) : out_(out) {}
  void add(const std::string& kind, const std::string& text) {
    if (++counts_[kind] <= kShownPerKind) out_.push_back(text);
  }
  // Adds the lines that count what was not shown.
  void close() {
    for (const auto& [kind, n] : counts_)
      if (n > kShownPerKind)
        out_.push_back(kind + ": " + std::to_string(n - kShownPerKind) + " more");
  }
  bool any() const { return !counts_.empty(); }

 private:
  std::vector<std::string>& out_;
  std::map<std::string, int> counts_;
};

// PRAGMA integrity_check of db's main database, each finding as a fault of kind "SQLite".
// SQLite's code: SQLITE_DONE when the check ran to its end.
int integrity_check(sqlite3* db, Faults& faults);

// Opens the file at path as the engine does and runs check on it inside one read
// transaction, so that every count is taken of the same state of the file; the status in
// result is check's, or why the file could not be opened or read. Nothing is written.
void check_in_read_transaction(const std::string& path, const Settings& settings,
                               CheckResult& result,
                               const std::function<std::int16_t(sqlite3*)>& check);

// The checks of each layout, on the file at path itself (check_file chooses it).
CheckResult check_own_file(const std::string& path, const Settings& settings);
CheckResult check_common_file(const std::string& path, const Settings& settings);

}  // namespace recman

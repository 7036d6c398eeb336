// recman check's choice of file and layout, and SQLite's integrity check that both
// layouts' checks begin with.
#include "recman/check.h"

#include "recman/check_faults.h"
#include "recman/status.h"
#include "recman/which_file.h"

namespace recman {

int integrity_check(sqlite3* db, Faults& faults) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    rc = SQLITE_OK;
    // A finding may run over several lines, the first naming the database.
    const unsigned char* p = sqlite3_column_text(st, 0);
    std::string text = p ? reinterpret_cast<const char*>(p) : "";
    for (std::size_t from = 0; from < text.size();) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(from, end - from);
      from = end + 1;
      if (line != "ok" && !line.starts_with("*** in database"))
        faults.add("SQLite", "SQLite: " + line);
    }
  }
  sqlite3_finalize(st);
  return rc;
}

void check_in_read_transaction(const std::string& path, const Settings& settings,
                               CheckResult& result,
                               const std::function<std::int16_t(sqlite3*)>& check) {
  sqlite3* db = nullptr;
  // Read-write, as the engine opens a file, so that a journal left by a dead writer is
  // rolled back before anything is read; nothing is written.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    result.status = sqlite_status(rc);
    sqlite3_close(db);
    return;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, settings.busy_timeout_ms);
  rc = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  result.status = rc != SQLITE_OK ? sqlite_status(rc) : check(db);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The file an Open of path would use is checked: a recman file at path, or the FILE.db of
// the common layout beside it. A name that Open refuses (several candidates, a .DAT newer
// than its .DB) is refused here with the same reason.
CheckResult check_file(const std::string& path, const Settings& settings) {
  forget_failure();
  ChosenFile chosen;
  std::string reason;
  CheckResult result;
  const std::int16_t status = which_file(path, &chosen, &reason);
  if (status != kSuccess && !reason.empty()) {
    result.status = status;
    result.reason = reason;
    return result;
  }
  const bool common = status == kSuccess && !chosen.own &&
                      (chosen.beside || !common_candidates(chosen.path).empty());
  result = common ? check_common_file(chosen.path, settings) : check_own_file(path, settings);
  if (result.reason.empty() && (result.status == kIoError || result.status == kCreateIoError))
    result.reason = failure_words();
  return result;
}

}  // namespace recman

// The format floor of the common-layout import (format_floor.h).
#include "bench/format_floor.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/import_hosts.h"
#include "import/host_records.h"

namespace bench {
namespace {

constexpr int kRowsPerTransaction = 250;  // pelrix's largest batch
constexpr int kCacheKib = 256;            // pelrix's page cache per file

void must(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE)
    bench_fail(std::string("format floor: ") + what + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const std::string& sql) {
  must(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

// A message's three key columns as the common layout holds them (its number, its forum
// and number, its addressee), beside the record.
constexpr char kTable[] =
    "CREATE TABLE data_t (id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL, "
    "key_0 INTEGER NOT NULL UNIQUE, key_1 BLOB NOT NULL, key_2 TEXT NOT NULL);"
    "CREATE INDEX key_1_index ON data_t (key_1);"
    "CREATE INDEX key_2_index ON data_t (key_2);";

// Milliseconds per row for rows rows of length bytes each.
double time_rows(const fs::path& root, int rows, std::size_t length) {
  const fs::path dir = make_directory(root, "pelrix-floor-");
  sqlite3* db = nullptr;
  if (sqlite3_open((dir / "GALMSG.db").c_str(), &db) != SQLITE_OK)
    bench_fail("format floor: cannot open a file in " + dir.string());
  exec(db, "PRAGMA synchronous = EXTRA");
  exec(db, "PRAGMA cache_size = -" + std::to_string(kCacheKib));
  exec(db, "PRAGMA cache_spill = 65536");
  exec(db, kTable);
  sqlite3_stmt* insert = nullptr;
  must(db,
       sqlite3_prepare_v2(db, "INSERT INTO data_t (data, key_0, key_1, key_2) VALUES (?, ?, ?, ?)",
                          -1, &insert, nullptr),
       "prepare");
  std::vector<std::uint8_t> record(length, 0);
  const std::vector<std::string> forums = bench_forums();
  const auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= rows; ++n) {
    if (n % kRowsPerTransaction == 1) exec(db, "BEGIN IMMEDIATE");
    host::put_le32(record.data(), host::kMsgNumber, static_cast<std::uint32_t>(n));
    std::string forum = forums[static_cast<std::size_t>(n) % forums.size()];
    forum.resize(34, '\0');
    host::put_le32(reinterpret_cast<std::uint8_t*>(forum.data()), 30,
                   static_cast<std::uint32_t>(n));
    sqlite3_bind_blob(insert, 1, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, n);
    sqlite3_bind_blob(insert, 3, forum.data(), static_cast<int>(forum.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, "** ALL **", -1, SQLITE_STATIC);
    must(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
    if (n % kRowsPerTransaction == 0 || n == rows) exec(db, "COMMIT");
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  sqlite3_finalize(insert);
  sqlite3_close(db);
  fs::remove_all(dir);
  return ms / rows;
}

}  // namespace

FormatFloor format_floor(const fs::path& root, int rows, std::size_t text_bytes, bool first_whole) {
  const std::size_t whole = host::kMessageFixedLength + host::kMsgTextLimit + text_bytes;
  const std::size_t packed = host::kMessageFixedLength + text_bytes;
  FormatFloor floor;
  if (first_whole) {
    floor.whole_ms = time_rows(root, rows, whole);
    floor.packed_ms = time_rows(root, rows, packed);
  } else {
    floor.packed_ms = time_rows(root, rows, packed);
    floor.whole_ms = time_rows(root, rows, whole);
  }
  return floor;
}

}  // namespace bench

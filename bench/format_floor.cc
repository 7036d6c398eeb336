// The format floor of the common-layout import (format_floor.h).
#include "bench/format_floor.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/import_hosts.h"
#include "import/host_records.h"

namespace bench {
namespace {

constexpr int kRowsPerTransaction = 250;  // pelrix's largest batch
constexpr int kBaseTransaction = 5000;    // rows per transaction while building a base
constexpr int kCacheKib = 1024;           // pelrix's page cache per file

void must(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE)
    bench_fail(std::string("format floor: ") + what + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const std::string& sql) {
  must(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

// The message file as the common layout makes it (its tables less metadata_t and keys_t,
// which the import does not write): the record and its three key columns (its number, its
// addressee, its forum and number), their indexes and the trigger.
constexpr char kTable[] =
    "CREATE TABLE data_t (id INTEGER PRIMARY KEY, data BLOB NOT NULL, "
    "key_0 INTEGER NOT NULL UNIQUE, key_1 TEXT, key_2 BLOB);"
    "CREATE UNIQUE INDEX key_0_index ON data_t (key_0);"
    "CREATE INDEX key_1_index ON data_t (key_1);"
    "CREATE INDEX key_2_index ON data_t (key_2);"
    "CREATE TRIGGER non_modifiable BEFORE UPDATE ON data_t BEGIN SELECT CASE WHEN "
    "NEW.key_0 != OLD.key_0 THEN RAISE (ABORT,'You modified a non-modifiable key_0!') END; END;";
// Adds messages first..last, each length bytes long, in transactions of per_transaction.
void add_rows(sqlite3* db, int first, int last, std::size_t length, int per_transaction) {
  sqlite3_stmt* insert = nullptr;
  must(db,
       sqlite3_prepare_v2(db, "INSERT INTO data_t (data, key_0, key_1, key_2) VALUES (?, ?, ?, ?)",
                          -1, &insert, nullptr),
       "prepare");
  std::vector<std::uint8_t> record(length, 0);
  const std::vector<std::string> forums = bench_forums();
  for (int n = first; n <= last; ++n) {
    if ((n - first) % per_transaction == 0) exec(db, "BEGIN IMMEDIATE");
    host::put_le32(record.data(), host::kMsgNumber, static_cast<std::uint32_t>(n));
    std::string forum = forums[static_cast<std::size_t>(n) % forums.size()];
    forum.resize(34, '\0');
    host::put_le32(reinterpret_cast<std::uint8_t*>(forum.data()), 30,
                   static_cast<std::uint32_t>(n));
    sqlite3_bind_blob(insert, 1, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, n);
    sqlite3_bind_text(insert, 3, "** ALL **", -1, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, forum.data(), static_cast<int>(forum.size()), SQLITE_STATIC);
    must(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
    if ((n - first) % per_transaction == per_transaction - 1 || n == last) exec(db, "COMMIT");
  }
  sqlite3_finalize(insert);
}

sqlite3* open_file(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
    bench_fail("format floor: cannot open " + file.string());
  exec(db, "PRAGMA synchronous = EXTRA");
  exec(db, "PRAGMA cache_size = -" + std::to_string(kCacheKib));
  exec(db, "PRAGMA cache_spill = 65536");
  return db;
}

fs::path make_base(const fs::path& root, int rows, std::size_t length) {
  const fs::path dir = make_directory(root, "pelrix-floor-base-");
  sqlite3* db = open_file(dir / "GALMSG.db");
  exec(db, kTable);
  add_rows(db, 1, rows, length, kBaseTransaction);
  sqlite3_close(db);
  return dir;
}

// Milliseconds per row for rows more rows of length bytes each, into a copy of base.
double time_rows(const fs::path& root, const fs::path& base, int base_rows, int rows,
                 std::size_t length) {
  const fs::path dir = make_directory(root, "pelrix-floor-");
  fs::copy_file(base / "GALMSG.db", dir / "GALMSG.db");
  ::sync();  // the copy on the disk before the clock starts, as the hosts' are
  sqlite3* db = open_file(dir / "GALMSG.db");
  const auto start = std::chrono::steady_clock::now();
  add_rows(db, base_rows + 1, base_rows + rows, length, kRowsPerTransaction);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  fs::remove_all(dir);
  return ms / rows;
}

std::size_t whole_length(std::size_t text) {
  return host::kMessageFixedLength + host::kMsgTextLimit + text;
}
std::size_t packed_length(std::size_t text) {
  return host::kMessageFixedLength + text;
}

}  // namespace

FormatFloor::FormatFloor(const fs::path& root, int base_rows, std::size_t base_text)
    : root_(root),
      whole_(make_base(root, base_rows, whole_length(base_text))),
      packed_(make_base(root, base_rows, packed_length(base_text))),
      base_rows_(base_rows) {}

FormatFloor::~FormatFloor() {
  fs::remove_all(whole_);
  fs::remove_all(packed_);
}

FloorTimes FormatFloor::time(int rows, std::size_t text, bool first_whole) const {
  FloorTimes t;
  auto whole = [&] { t.whole_ms = time_rows(root_, whole_, base_rows_, rows, whole_length(text)); };
  auto packed = [&] {
    t.packed_ms = time_rows(root_, packed_, base_rows_, rows, packed_length(text));
  };
  if (first_whole) {
    whole();
    packed();
  } else {
    packed();
    whole();
  }
  return t;
}

}  // namespace bench

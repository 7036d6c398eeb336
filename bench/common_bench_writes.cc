// The writes of the common-layout benchmark: Insert, Update and Delete through the engine
// and through the same statements, in the same savepoint, directly.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "bench/common_bench.h"

namespace bench::common {
namespace {

// The write lock, taken by a write that changes nothing before a write's first statement.
const char* const kHold = "UPDATE metadata_t SET version = version WHERE 0";

}  // namespace

// ---- writes ----

void BM_EngineInsert(benchmark::State& state) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  const fs::path name = bench_dir() / "INSERT.DAT";
  engine_create(*engine, f, name);
  std::uint32_t id = 0;
  for (auto _ : state) {
    make_record(id++, 0, f.data);
    f.must(recman::kInsert);
  }
  std::uint16_t length = 0;
  engine->call(recman::kClose, f.position, nullptr, &length, nullptr, 0, 0);
  engine.reset();
  fs::remove(bench_dir() / "INSERT.db");
}

// An empty file made as the engine makes it, then the insert's statements in one
// savepoint: the write lock, the highest id, the row with every key column.
void BM_DirectInsert(benchmark::State& state) {
  const fs::path name = bench_dir() / "INSERT.DAT";
  {
    std::unique_ptr<recman::Engine> engine = common_engine();
    EngineFile f;
    engine_create(*engine, f, name);
  }
  Direct d(name);
  sqlite3_stmt* begin = d.prepare("SAVEPOINT work");
  sqlite3_stmt* hold = d.prepare(kHold);
  sqlite3_stmt* highest = d.prepare("SELECT MAX(id) FROM data_t");
  sqlite3_stmt* insert =
      d.prepare("INSERT INTO data_t(id, data, key_0, key_1) VALUES(?1, ?2, ?3, ?4)");
  sqlite3_stmt* commit = d.prepare("RELEASE work");
  std::uint32_t id = 0;
  for (auto _ : state) {
    make_record(id, 0, d.data);
    d.run(begin);
    d.run(hold);
    check(sqlite3_step(highest), d.db);
    const std::int64_t next = sqlite3_column_int64(highest, 0) + 1;
    sqlite3_reset(highest);
    sqlite3_bind_int64(insert, 1, next);
    sqlite3_bind_blob(insert, 2, d.data, kRecord, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, id);
    sqlite3_bind_int64(insert, 4, id % kGroups);
    d.run(insert);
    d.run(commit);
    ++id;
  }
  fs::remove(bench_dir() / "INSERT.db");
}

void BM_EngineUpdate(benchmark::State& state) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  engine_open(*engine, f, base_copy("update"));
  f.id_key(10000);
  f.must(recman::kGetEqual);
  std::uint32_t version = 0;
  for (auto _ : state) {
    make_record(10000, ++version, f.data);
    f.must(recman::kUpdate);
  }
}

// The update's statements in one savepoint: the write lock, the stored row (with every key column,
// to check the keys that may not change), then the row written with every key column.
void BM_DirectUpdate(benchmark::State& state) {
  Direct d(base_copy("update"));
  sqlite3_stmt* begin = d.prepare("SAVEPOINT work");
  sqlite3_stmt* hold = d.prepare(kHold);
  sqlite3_stmt* read = d.prepare("SELECT data, key_0, key_1 FROM data_t WHERE id = ?1");
  sqlite3_stmt* update =
      d.prepare("UPDATE data_t SET data = ?2, key_0 = ?3, key_1 = ?4 WHERE id = ?1");
  sqlite3_stmt* commit = d.prepare("RELEASE work");
  const std::int64_t at = 10000 / 2 + 1;
  std::uint32_t version = 0;
  for (auto _ : state) {
    d.run(begin);
    d.run(hold);
    sqlite3_bind_int64(read, 1, at);
    if (!d.row(read, 0)) std::abort();
    sqlite3_reset(read);
    make_record(10000, ++version, d.data);
    sqlite3_bind_int64(update, 1, at);
    sqlite3_bind_blob(update, 2, d.data, kRecord, SQLITE_STATIC);
    sqlite3_bind_int64(update, 3, 10000);
    sqlite3_bind_int64(update, 4, 10000 % kGroups);
    d.run(update);
    d.run(commit);
  }
}

// Step First and Delete, again and again: each time the file's first record goes.
void BM_EngineDelete(benchmark::State& state) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  engine_open(*engine, f, base_copy("delete"));
  for (auto _ : state) {
    f.must(recman::kStepFirst);
    f.must(recman::kDelete);
  }
}

// Step First's statement, then the delete's in one savepoint: the write lock, the stored row (to
// find a change another program made since it was read), the delete.
void BM_DirectDelete(benchmark::State& state) {
  Direct d(base_copy("delete"));
  sqlite3_stmt* first = d.prepare("SELECT id, data FROM data_t WHERE id > ?1 ORDER BY id");
  sqlite3_stmt* begin = d.prepare("SAVEPOINT work");
  sqlite3_stmt* hold = d.prepare(kHold);
  sqlite3_stmt* read = d.prepare("SELECT data, key_0, key_1 FROM data_t WHERE id = ?1");
  sqlite3_stmt* remove = d.prepare("DELETE FROM data_t WHERE id = ?1");
  sqlite3_stmt* commit = d.prepare("RELEASE work");
  for (auto _ : state) {
    sqlite3_bind_int64(first, 1, 0);
    if (!d.row(first, 1)) std::abort();
    const std::int64_t id = sqlite3_column_int64(first, 0);
    sqlite3_reset(first);
    d.run(begin);
    d.run(hold);
    sqlite3_bind_int64(read, 1, id);
    if (!d.row(read, 0)) std::abort();
    sqlite3_reset(read);
    sqlite3_bind_int64(remove, 1, id);
    d.run(remove);
    d.run(commit);
  }
}

}  // namespace bench::common

// The record manager's operations beside the same work done directly through SQLite's C
// API: a table of records with a blob key column and an index on it, one database file
// per record-manager file, the same durability. After the run a summary gives both
// figures of each operation and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "recman/recman.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kRecordLength = 100;
constexpr std::uint32_t kPreloaded = 10000;  // records in the files that reads work on

fs::path bench_dir() {
  static fs::path dir = [] {
    const char* given = std::getenv("PELRIX_BENCH_DIR");
    std::string pattern =
        (fs::path(given ? given : fs::temp_directory_path().string()) / "recman_benchXXXXXX")
            .string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// A record: a 4-byte id (key 0, unsigned binary little-endian), then filler.
void make_record(std::uint8_t* r, std::uint32_t id, std::uint32_t version) {
  for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(id >> (8 * i));
  for (int i = 4; i < kRecordLength; ++i)
    r[i] = static_cast<std::uint8_t>(id + version + static_cast<unsigned>(i));
}

// The direct key: the id big-endian, so that SQLite's blob order is the numeric order.
void direct_key(std::uint8_t* k, std::uint32_t id) {
  for (int i = 0; i < 4; ++i) k[i] = static_cast<std::uint8_t>(id >> (8 * (3 - i)));
}

std::vector<std::uint32_t> random_ids(bool odd) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::uint32_t> pick(0, kPreloaded - 1);
  std::vector<std::uint32_t> ids(4096);
  for (std::uint32_t& id : ids) id = 2 * pick(random) + (odd ? 1 : 0);
  return ids;
}

// ---- the engine side ----

struct EngineFile {
  recman::Engine* engine = nullptr;
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::uint8_t key[255] = {};
  std::uint8_t data[kRecordLength] = {};

  std::int16_t op(int operation, std::uint32_t id = 0) {
    for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(id >> (8 * i));
    std::uint16_t length = kRecordLength;
    return engine->call(operation, position, data, &length, key, 0);
  }
  void must(int operation, std::uint32_t id = 0) {
    std::int16_t status = op(operation, id);
    if (status != recman::kSuccess) {
      std::fprintf(stderr, "engine operation %d: %s\n", operation, recman::status_text(status));
      std::abort();
    }
  }
};

std::int16_t named_call(recman::Engine& engine, int operation, std::uint8_t* position, void* data,
                        std::uint16_t length, const fs::path& path, std::int8_t key_number) {
  std::uint8_t key[255] = {};
  std::string name = path.string();
  std::memcpy(key, name.data(), name.size());
  return engine.call(operation, position, data, &length, key, key_number);
}

void engine_transaction(EngineFile& any, int operation) {
  std::uint16_t length = 0;
  if (any.engine->call(operation, any.position, nullptr, &length, nullptr, 0, 0) != 0) std::abort();
}

// Creates and opens a file with one unique unsigned binary key on the id; with records,
// the even ids 0, 2, ... below 2 * kPreloaded, loaded in one transaction.
void engine_open(recman::Engine& engine, EngineFile& f, const std::string& name, bool records) {
  std::uint8_t spec[32] = {};
  spec[0] = kRecordLength;
  spec[3] = 0x04;  // page size 1024
  spec[4] = 1;
  spec[16] = 1;     // position 1
  spec[18] = 4;     // length 4
  spec[21] = 0x01;  // extended type
  spec[26] = recman::kUnsignedBinary;
  fs::path path = bench_dir() / (name + ".dat");
  std::uint8_t scratch[recman::kPositionBlockSize] = {};
  if (named_call(engine, recman::kCreate, scratch, spec, sizeof spec, path,
                 recman::kCreateOverwrite) != 0 ||
      named_call(engine, recman::kOpen, f.position, nullptr, 0, path, 0) != 0)
    std::abort();
  f.engine = &engine;
  if (!records) return;
  engine_transaction(f, recman::kBeginTransaction);
  for (std::uint32_t i = 0; i < kPreloaded; ++i) {
    make_record(f.data, 2 * i, 0);
    f.must(recman::kInsert);
  }
  engine_transaction(f, recman::kEndTransaction);
}

// ---- the direct side ----

struct Direct {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* equal = nullptr;
  sqlite3_stmt* greater_or_equal = nullptr;
  sqlite3_stmt* next = nullptr;
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* update = nullptr;
  std::uint8_t data[kRecordLength] = {};
  std::uint8_t key[4] = {};
  sqlite3_int64 current = 0;  // rowid of the current record
  std::uint8_t current_key[4] = {};
};

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr), db);
  return s;
}

// The engine's default durability (Durability::kFull): a rollback journal (SQLite's
// default, DELETE) and a full sync at each commit.
const char* const kDirectPragmas = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;";

void direct_schema(sqlite3* db, const char* schema) {
  std::string s = schema;
  exec(db, ("CREATE TABLE " + s +
            ".records(id INTEGER PRIMARY KEY, k0 BLOB NOT NULL, "
            "data BLOB NOT NULL)")
               .c_str());
  exec(db, ("CREATE UNIQUE INDEX " + s + ".records_k0 ON records(k0)").c_str());
}

void direct_open(Direct& d, const std::string& name, bool records) {
  fs::path path = bench_dir() / (name + ".db");
  fs::remove(path);
  check(sqlite3_open(path.c_str(), &d.db), d.db);
  exec(d.db, kDirectPragmas);
  direct_schema(d.db, "main");
  d.insert = prepare(d.db, "INSERT INTO records(k0, data) VALUES(?1, ?2)");
  d.equal = prepare(d.db, "SELECT id, data FROM records WHERE k0 = ?1");
  d.greater_or_equal =
      prepare(d.db, "SELECT id, k0, data FROM records WHERE k0 >= ?1 ORDER BY k0 LIMIT 1");
  d.next = prepare(d.db, "SELECT id, k0, data FROM records WHERE k0 > ?1 ORDER BY k0 LIMIT 1");
  d.first = prepare(d.db, "SELECT id, k0, data FROM records ORDER BY k0 LIMIT 1");
  d.update = prepare(d.db, "UPDATE records SET k0 = ?1, data = ?2 WHERE id = ?3");
  if (!records) return;
  exec(d.db, "BEGIN");
  for (std::uint32_t i = 0; i < kPreloaded; ++i) {
    make_record(d.data, 2 * i, 0);
    direct_key(d.key, 2 * i);
    sqlite3_bind_blob(d.insert, 1, d.key, 4, SQLITE_STATIC);
    sqlite3_bind_blob(d.insert, 2, d.data, kRecordLength, SQLITE_STATIC);
    check(sqlite3_step(d.insert), d.db);
    sqlite3_reset(d.insert);
  }
  exec(d.db, "COMMIT");
}

// Steps a positioning query and takes its row as the current record; false: no row.
bool direct_row(Direct& d, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  check(rc, d.db);
  bool row = rc == SQLITE_ROW;
  if (row) {
    d.current = sqlite3_column_int64(s, 0);
    std::memcpy(d.current_key, sqlite3_column_blob(s, 1), 4);
    std::memcpy(d.data, sqlite3_column_blob(s, 2), kRecordLength);
  }
  sqlite3_reset(s);
  return row;
}

void direct_insert(Direct& d, std::uint32_t id) {
  make_record(d.data, id, 0);
  direct_key(d.key, id);
  sqlite3_bind_blob(d.insert, 1, d.key, 4, SQLITE_STATIC);
  sqlite3_bind_blob(d.insert, 2, d.data, kRecordLength, SQLITE_STATIC);
  check(sqlite3_step(d.insert), d.db);
  sqlite3_reset(d.insert);
}

void direct_close(Direct& d) {
  for (sqlite3_stmt* s : {d.insert, d.equal, d.greater_or_equal, d.next, d.first, d.update})
    sqlite3_finalize(s);
  sqlite3_close(d.db);
}

// ---- the benchmarks, in pairs ----

void BM_EngineInsert(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_open(engine, f, "insert", false);
  std::uint32_t id = 0;
  for (auto _ : state) {
    make_record(f.data, id++, 0);
    f.must(recman::kInsert);
  }
}

void BM_DirectInsert(benchmark::State& state) {
  Direct d;
  direct_open(d, "insert", false);
  std::uint32_t id = 0;
  for (auto _ : state) direct_insert(d, id++);
  direct_close(d);
}

template <bool kOdd, int kOperation>
void BM_EngineGet(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_open(engine, f, "read", true);
  std::vector<std::uint32_t> ids = random_ids(kOdd);
  std::size_t i = 0;
  for (auto _ : state) {
    f.must(kOperation, ids[i++ % ids.size()]);
    benchmark::DoNotOptimize(f.data);
  }
}

void BM_DirectGetEqual(benchmark::State& state) {
  Direct d;
  direct_open(d, "read", true);
  std::vector<std::uint32_t> ids = random_ids(false);
  std::size_t i = 0;
  for (auto _ : state) {
    direct_key(d.key, ids[i++ % ids.size()]);
    sqlite3_bind_blob(d.equal, 1, d.key, 4, SQLITE_STATIC);
    if (sqlite3_step(d.equal) != SQLITE_ROW) std::abort();
    d.current = sqlite3_column_int64(d.equal, 0);
    std::memcpy(d.data, sqlite3_column_blob(d.equal, 1), kRecordLength);
    sqlite3_reset(d.equal);
    benchmark::DoNotOptimize(d.data);
  }
  direct_close(d);
}

void BM_DirectGetGreaterOrEqual(benchmark::State& state) {
  Direct d;
  direct_open(d, "read", true);
  std::vector<std::uint32_t> ids = random_ids(true);
  std::size_t i = 0;
  for (auto _ : state) {
    // The highest odd id has nothing at or above it; it is not among the picks.
    direct_key(d.key, ids[i++ % ids.size()]);
    sqlite3_bind_blob(d.greater_or_equal, 1, d.key, 4, SQLITE_STATIC);
    if (!direct_row(d, d.greater_or_equal) && ids[(i - 1) % ids.size()] < 2 * kPreloaded - 1)
      std::abort();
    benchmark::DoNotOptimize(d.data);
  }
  direct_close(d);
}

void BM_EngineGetNext(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_open(engine, f, "read", true);
  f.must(recman::kGetFirst);
  for (auto _ : state) {
    if (f.op(recman::kGetNext) == recman::kEndOfFile) f.must(recman::kGetFirst);
    benchmark::DoNotOptimize(f.data);
  }
}

// The direct equivalent of Get Next: the first record above the current key.
void BM_DirectGetNext(benchmark::State& state) {
  Direct d;
  direct_open(d, "read", true);
  direct_row(d, d.first);
  for (auto _ : state) {
    sqlite3_bind_blob(d.next, 1, d.current_key, 4, SQLITE_STATIC);
    if (!direct_row(d, d.next)) direct_row(d, d.first);
    benchmark::DoNotOptimize(d.data);
  }
  direct_close(d);
}

void BM_EngineUpdate(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_open(engine, f, "update", true);
  f.must(recman::kGetEqual, 5000);
  std::uint32_t version = 0;
  for (auto _ : state) {
    make_record(f.data, 5000, ++version);
    f.must(recman::kUpdate);
  }
}

// The key column is written too: an update of a record does not know that its key stayed.
void BM_DirectUpdate(benchmark::State& state) {
  Direct d;
  direct_open(d, "update", true);
  direct_key(d.key, 5000);
  sqlite3_bind_blob(d.equal, 1, d.key, 4, SQLITE_STATIC);
  if (sqlite3_step(d.equal) != SQLITE_ROW) std::abort();
  d.current = sqlite3_column_int64(d.equal, 0);
  sqlite3_reset(d.equal);
  std::uint32_t version = 0;
  for (auto _ : state) {
    make_record(d.data, 5000, ++version);
    sqlite3_bind_blob(d.update, 1, d.key, 4, SQLITE_STATIC);
    sqlite3_bind_blob(d.update, 2, d.data, kRecordLength, SQLITE_STATIC);
    sqlite3_bind_int64(d.update, 3, d.current);
    check(sqlite3_step(d.update), d.db);
    sqlite3_reset(d.update);
  }
  direct_close(d);
}

void BM_EngineTransaction3(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f[3];
  for (int i = 0; i < 3; ++i) engine_open(engine, f[i], "txn" + std::to_string(i), false);
  std::uint32_t id = 0;
  for (auto _ : state) {
    engine_transaction(f[0], recman::kBeginTransaction);
    for (EngineFile& file : f) {
      make_record(file.data, id, 0);
      file.must(recman::kInsert);
    }
    engine_transaction(f[0], recman::kEndTransaction);
    ++id;
  }
}

// Three database files in one connection, so that one commit covers all three (through a
// super-journal, as the engine's commits do).
void BM_DirectTransaction3(benchmark::State& state) {
  Direct d;
  direct_open(d, "txn0", false);
  sqlite3_stmt* inserts[3] = {d.insert};
  for (int i = 1; i < 3; ++i) {
    std::string schema = "t" + std::to_string(i);
    fs::path path = bench_dir() / ("txn" + std::to_string(i) + ".db");
    fs::remove(path);
    exec(d.db, ("ATTACH '" + path.string() + "' AS " + schema).c_str());
    exec(d.db, ("PRAGMA " + schema + ".journal_mode=DELETE").c_str());
    exec(d.db, ("PRAGMA " + schema + ".synchronous=FULL").c_str());
    direct_schema(d.db, schema.c_str());
    inserts[i] =
        prepare(d.db, ("INSERT INTO " + schema + ".records(k0, data) VALUES(?1, ?2)").c_str());
  }
  sqlite3_stmt* begin = prepare(d.db, "BEGIN");
  sqlite3_stmt* commit = prepare(d.db, "COMMIT");
  std::uint32_t id = 0;
  for (auto _ : state) {
    check(sqlite3_step(begin), d.db);
    sqlite3_reset(begin);
    make_record(d.data, id, 0);
    direct_key(d.key, id);
    for (sqlite3_stmt* s : inserts) {
      sqlite3_bind_blob(s, 1, d.key, 4, SQLITE_STATIC);
      sqlite3_bind_blob(s, 2, d.data, kRecordLength, SQLITE_STATIC);
      check(sqlite3_step(s), d.db);
      sqlite3_reset(s);
    }
    check(sqlite3_step(commit), d.db);
    sqlite3_reset(commit);
    ++id;
  }
  for (int i = 1; i < 3; ++i) sqlite3_finalize(inserts[i]);
  sqlite3_finalize(begin);
  sqlite3_finalize(commit);
  direct_close(d);
}

// ---- bulk load: 100,000 records of 300 bytes in one transaction ----

constexpr std::uint16_t kLoadLength = 300;
constexpr std::uint32_t kLoadRecords = 100000;

void load_record(std::uint8_t* r, std::uint32_t id) {
  for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(id >> (8 * i));
  for (int i = 4; i < kLoadLength; ++i)
    r[i] = static_cast<std::uint8_t>(id * 7 + static_cast<unsigned>(i));
}

// A fresh file of 300-byte records keyed on the id (unique, unsigned binary), open on f.
void engine_load_file(recman::Engine& engine, std::uint8_t* position, const fs::path& path) {
  std::uint8_t spec[32] = {};
  spec[0] = kLoadLength & 0xFF;
  spec[1] = kLoadLength >> 8;
  spec[3] = 0x10;  // page size 4096
  spec[4] = 1;
  spec[16] = 1;     // position 1
  spec[18] = 4;     // length 4
  spec[21] = 0x01;  // extended type
  spec[26] = recman::kUnsignedBinary;
  std::uint8_t scratch[recman::kPositionBlockSize] = {};
  if (named_call(engine, recman::kCreate, scratch, spec, sizeof spec, path,
                 recman::kCreateOverwrite) != 0 ||
      (position && named_call(engine, recman::kOpen, position, nullptr, 0, path, 0) != 0))
    std::abort();
}

// Records per second, from the time of each iteration.
void count_records(benchmark::State& state) {
  state.counters["records/s"] =
      benchmark::Counter(kLoadRecords, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EngineBulkLoad(benchmark::State& state) {
  fs::path path = bench_dir() / "load.dat";
  std::vector<std::uint8_t> record(kLoadLength);
  std::uint8_t key[255] = {};
  for (auto _ : state) {
    state.PauseTiming();
    recman::Engine engine;
    std::uint8_t position[recman::kPositionBlockSize] = {};
    engine_load_file(engine, position, path);
    state.ResumeTiming();
    std::uint16_t none = 0;
    if (engine.call(recman::kBeginTransaction, position, nullptr, &none, nullptr, 0, 0) != 0)
      std::abort();
    for (std::uint32_t id = 0; id < kLoadRecords; ++id) {
      load_record(record.data(), id);
      std::uint16_t length = kLoadLength;
      if (engine.call(recman::kInsert, position, record.data(), &length, key, 0) != 0) std::abort();
    }
    if (engine.call(recman::kEndTransaction, position, nullptr, &none, nullptr, 0, 0) != 0)
      std::abort();
    state.PauseTiming();
    engine.call(recman::kClose, position, nullptr, &none, nullptr, 0);
    state.ResumeTiming();
  }
  count_records(state);
}

// The same records through SQLite directly: a table with the key column and a unique
// index on it, one transaction.
void BM_DirectBulkLoad(benchmark::State& state) {
  std::vector<std::uint8_t> record(kLoadLength);
  std::uint8_t k[4];
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = bench_dir() / "load.db";
    fs::remove(path);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    exec(db, kDirectPragmas);
    direct_schema(db, "main");
    sqlite3_stmt* insert = prepare(db, "INSERT INTO records(k0, data) VALUES(?1, ?2)");
    state.ResumeTiming();
    exec(db, "BEGIN");
    for (std::uint32_t id = 0; id < kLoadRecords; ++id) {
      load_record(record.data(), id);
      direct_key(k, id);
      sqlite3_bind_blob(insert, 1, k, 4, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, record.data(), kLoadLength, SQLITE_STATIC);
      check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  count_records(state);
}

// `recman load` itself, the built program started on a sequential file of the records.
void BM_UtilityLoad(benchmark::State& state) {
  fs::path seq = bench_dir() / "load.seq", path = bench_dir() / "load.dat";
  {
    std::FILE* f = std::fopen(seq.c_str(), "wb");
    std::vector<std::uint8_t> record(kLoadLength);
    for (std::uint32_t id = 0; id < kLoadRecords; ++id) {
      load_record(record.data(), id);
      std::fprintf(f, "%u,", kLoadLength);
      std::fwrite(record.data(), 1, kLoadLength, f);
      std::fputs("\r\n", f);
    }
    std::fputc(0x1A, f);
    std::fclose(f);
  }
  std::string program = RECMAN_PATH, command = "load", from = seq.string(), to = path.string();
  char* argv[] = {program.data(), command.data(), from.data(), to.data(), nullptr};
  for (auto _ : state) {
    state.PauseTiming();
    {
      recman::Engine engine;
      engine_load_file(engine, nullptr, path);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    state.ResumeTiming();
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::abort();
    state.PauseTiming();
    posix_spawn_file_actions_destroy(&actions);
    state.ResumeTiming();
  }
  count_records(state);
}

// Keeps each run's time per iteration (in the run's time unit) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so that saved output stays plain text.
  SummaryReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  void summary(std::FILE* out) const {
    std::fprintf(out, "\n%-22s %14s %14s %8s\n", "operation", "engine (us)", "sqlite (us)",
                 "ratio");
    for (const char* op : {"Insert", "GetEqual", "GetGreaterOrEqual", "GetNext", "Update",
                           "Transaction3", "BulkLoad"}) {
      auto e = times_.find(std::string("engine/") + op);
      auto d = times_.find(std::string("sqlite/") + op);
      if (e == times_.end() || d == times_.end()) continue;
      std::fprintf(out, "%-22s %14.2f %14.2f %7.2fx\n", op, e->second, d->second,
                   e->second / d->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond);
  };
  add("engine/Insert", BM_EngineInsert);
  add("sqlite/Insert", BM_DirectInsert);
  add("engine/GetEqual", BM_EngineGet<false, recman::kGetEqual>);
  add("sqlite/GetEqual", BM_DirectGetEqual);
  add("engine/GetGreaterOrEqual", BM_EngineGet<true, recman::kGetGreaterOrEqual>);
  add("sqlite/GetGreaterOrEqual", BM_DirectGetGreaterOrEqual);
  add("engine/GetNext", BM_EngineGetNext);
  add("sqlite/GetNext", BM_DirectGetNext);
  add("engine/Update", BM_EngineUpdate);
  add("sqlite/Update", BM_DirectUpdate);
  add("engine/Transaction3", BM_EngineTransaction3);
  add("sqlite/Transaction3", BM_DirectTransaction3);
  // Whole loads of 100,000 records: a few iterations are enough, each one takes seconds.
  auto add_load = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
  };
  add_load("engine/BulkLoad", BM_EngineBulkLoad);
  add_load("sqlite/BulkLoad", BM_DirectBulkLoad);
  add_load("recman/Load", BM_UtilityLoad);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.summary(stdout);
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(bench_dir(), ignored);
  return 0;
}

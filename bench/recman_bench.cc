// The record manager's operations beside the same work done directly through SQLite's C
// API: one database file per record-manager file, a table of records with a blob column
// and an index per key, the same records, the same durability. Every figure comes with
// the writes (pwrite calls: pages, journal records and headers) of one operation, counted
// through a shim over SQLite's file layer; after the run a summary gives both sides of
// each operation, their ratio, and their writes. With --benchmark_repetitions the summary
// takes the medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/recman_bench.h"
#include "bench/write_counter.h"

namespace bench {
namespace {

constexpr std::uint32_t kPreloaded = 10000;   // records of the files that keyed reads work on
constexpr std::uint32_t kWalkLength = 10000;  // records of one group, walked to and fro

std::vector<std::uint32_t> random_ids(bool odd) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::uint32_t> pick(0, kPreloaded - 1);
  std::vector<std::uint32_t> ids(4096);
  for (std::uint32_t& id : ids) id = 2 * pick(random) + (odd ? 1 : 0);
  return ids;
}

// Steps a positioning query and copies its row (id, then data); false: no row.
bool direct_row(Direct& d, sqlite3_stmt* s, std::int64_t* id) {
  int rc = sqlite3_step(s);
  check(rc, d.db);
  bool row = rc == SQLITE_ROW;
  if (row) {
    *id = sqlite3_column_int64(s, 0);
    std::memcpy(d.data, sqlite3_column_blob(s, 1),
                static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
  }
  sqlite3_reset(s);
  return row;
}

void bind_blob(sqlite3_stmt* s, int i, const std::string& blob) {
  sqlite3_bind_blob(s, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

// ---- writes ----

template <Layout kLayout>
void BM_EngineInsert(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_create(engine, f, kLayout, bench_dir() / "insert.dat");
  std::uint32_t id = 0;
  CountWrites count(state);
  for (auto _ : state) {
    make_record(kLayout, id++, 0, f.data);
    std::uint16_t length = record_length(kLayout);
    if (engine.call(recman::kInsert, f.position, f.data, &length, f.key, 0)) std::abort();
  }
}

template <Layout kLayout>
void BM_DirectInsert(benchmark::State& state) {
  Direct d;
  direct_create(d, kLayout, bench_dir() / "insert.db");
  sqlite3_stmt* insert = d.insert_statement();
  std::uint32_t id = 0;
  CountWrites count(state);
  for (auto _ : state) d.insert(insert, id++);
}

void BM_EngineUpdate(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_base(engine, f, Layout::kSimple, bench_dir() / "update.dat", kPreloaded);
  f.id_key(5000);
  f.must(recman::kGetEqual);
  std::uint32_t version = 0;
  CountWrites count(state);
  for (auto _ : state) {
    make_record(Layout::kSimple, 5000, ++version, f.data);
    f.must(recman::kUpdate);
  }
}

// The key column is written too: an update of a record does not know that its key stayed.
void BM_DirectUpdate(benchmark::State& state) {
  Direct d;
  direct_base(d, Layout::kSimple, bench_dir() / "update.db", kPreloaded);
  sqlite3_stmt* update = d.prepare("UPDATE records SET k0 = ?1, data = ?2 WHERE id = ?3");
  sqlite3_stmt* equal = d.prepare("SELECT id, data FROM records WHERE k0 = ?1");
  bind_blob(equal, 1, id_blob(5000));
  std::int64_t id = 0;
  if (!direct_row(d, equal, &id)) std::abort();
  std::string key = id_blob(5000);
  std::uint32_t version = 0;
  CountWrites count(state);
  for (auto _ : state) {
    make_record(Layout::kSimple, 5000, ++version, d.data);
    sqlite3_bind_blob(update, 1, key.data(), 4, SQLITE_STATIC);
    sqlite3_bind_blob(update, 2, d.data, kSmallRecord, SQLITE_STATIC);
    sqlite3_bind_int64(update, 3, id);
    check(sqlite3_step(update), d.db);
    sqlite3_reset(update);
  }
}

void BM_EngineTransaction3(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f[3];
  for (int i = 0; i < 3; ++i)
    engine_create(engine, f[i], Layout::kSimple,
                  bench_dir() / ("txn" + std::to_string(i) + ".dat"));
  std::uint32_t id = 0;
  CountWrites count(state);
  for (auto _ : state) {
    engine_transaction(engine, recman::kBeginTransaction);
    for (EngineFile& file : f) {
      make_record(Layout::kSimple, id, 0, file.data);
      file.must(recman::kInsert);
    }
    engine_transaction(engine, recman::kEndTransaction);
    ++id;
  }
}

// Three database files in one connection, so that one commit covers all three (through a
// super-journal, as the engine's commits do).
void BM_DirectTransaction3(benchmark::State& state) {
  Direct d;
  direct_create(d, Layout::kSimple, bench_dir() / "txn0.db");
  for (int i = 1; i < 3; ++i)
    direct_attach(d, bench_dir() / ("txn" + std::to_string(i) + ".db"), "t" + std::to_string(i));
  sqlite3_stmt* inserts[3] = {d.insert_statement(), d.insert_statement("t1"),
                              d.insert_statement("t2")};
  sqlite3_stmt* begin = d.prepare("BEGIN");
  sqlite3_stmt* commit = d.prepare("COMMIT");
  std::uint32_t id = 0;
  CountWrites count(state);
  for (auto _ : state) {
    check(sqlite3_step(begin), d.db);
    sqlite3_reset(begin);
    for (sqlite3_stmt* s : inserts) d.insert(s, id);
    check(sqlite3_step(commit), d.db);
    sqlite3_reset(commit);
    ++id;
  }
}

// ---- keyed reads in a base of 10,000 ----

template <bool kOdd, int kOperation>
void BM_EngineGet(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_base(engine, f, Layout::kSimple, bench_dir() / "read.dat", kPreloaded);
  std::vector<std::uint32_t> ids = random_ids(kOdd);
  std::size_t i = 0;
  CountWrites count(state);
  for (auto _ : state) {
    f.id_key(ids[i++ % ids.size()]);
    f.must(kOperation);
    benchmark::DoNotOptimize(f.data);
  }
}

template <bool kOdd>
void BM_DirectGet(benchmark::State& state) {
  Direct d;
  direct_base(d, Layout::kSimple, bench_dir() / "read.db", kPreloaded);
  sqlite3_stmt* s =
      d.prepare(kOdd ? "SELECT id, data FROM records WHERE k0 >= ?1 ORDER BY k0 LIMIT 1"
                     : "SELECT id, data FROM records WHERE k0 = ?1");
  std::vector<std::uint32_t> ids = random_ids(kOdd);
  std::size_t i = 0;
  std::int64_t id = 0;
  CountWrites count(state);
  for (auto _ : state) {
    std::uint32_t wanted = ids[i++ % ids.size()];
    bind_blob(s, 1, id_blob(wanted));
    // The highest odd id has nothing at or above it; it is not among the picks.
    if (!direct_row(d, s, &id)) std::abort();
    benchmark::DoNotOptimize(d.data);
  }
}

// ---- steps in a base of 1,000,000 ----

// Get Next (or Previous) along key 0, from the first (last) record on and over again.
template <bool kForward>
void BM_EngineGetNext(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_open(engine, f, million_engine_file());
  const int start = kForward ? recman::kGetFirst : recman::kGetLast;
  const int step = kForward ? recman::kGetNext : recman::kGetPrevious;
  f.must(start);
  CountWrites count(state);
  for (auto _ : state) {
    if (f.op(step) == recman::kEndOfFile) f.must(start);
    benchmark::DoNotOptimize(f.data);
  }
}

// The same through a fresh seek from the current key at each step: as the engine, it holds
// no lock between steps.
template <bool kForward>
void BM_DirectGetNext(benchmark::State& state) {
  Direct d;
  check(sqlite3_open(million_direct_file().c_str(), &d.db), d.db);
  d.exec("PRAGMA synchronous=FULL");
  sqlite3_stmt* start =
      d.prepare(kForward ? "SELECT id, data, k0 FROM records ORDER BY k0 LIMIT 1"
                         : "SELECT id, data, k0 FROM records ORDER BY k0 DESC LIMIT 1");
  sqlite3_stmt* step = d.prepare(
      kForward ? "SELECT id, data, k0 FROM records WHERE k0 > ?1 ORDER BY k0 LIMIT 1"
               : "SELECT id, data, k0 FROM records WHERE k0 < ?1 ORDER BY k0 DESC LIMIT 1");
  std::string key;
  auto row = [&](sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    check(rc, d.db);
    if (rc == SQLITE_ROW) {
      std::memcpy(d.data, sqlite3_column_blob(s, 1),
                  static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
      key.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)),
                 static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
    }
    sqlite3_reset(s);
    return rc == SQLITE_ROW;
  };
  row(start);
  CountWrites count(state);
  for (auto _ : state) {
    bind_blob(step, 1, key);
    if (!row(step)) row(start);
    benchmark::DoNotOptimize(d.data);
  }
}

// The floor: one statement kept open and stepped, which holds SQLite's shared lock (and
// so keeps every other connection from committing) from the first step to the last.
void BM_DirectGetNextHeld(benchmark::State& state) {
  Direct d;
  check(sqlite3_open(million_direct_file().c_str(), &d.db), d.db);
  sqlite3_stmt* all = d.prepare("SELECT id, data FROM records ORDER BY k0");
  CountWrites count(state);
  for (auto _ : state) {
    if (sqlite3_step(all) != SQLITE_ROW) {
      sqlite3_reset(all);
      sqlite3_step(all);
    }
    std::memcpy(d.data, sqlite3_column_blob(all, 1),
                static_cast<std::size_t>(sqlite3_column_bytes(all, 1)));
    benchmark::DoNotOptimize(d.data);
  }
  sqlite3_reset(all);
}

// Along key 1, which has duplicates: the 10,000 records of group 42 forward, then back.
void BM_EngineStepDuplicates(benchmark::State& state) {
  recman::Engine engine;
  EngineFile f;
  engine_open(engine, f, million_engine_file());
  f.group_key(42);
  f.must(recman::kGetEqual, 1);
  std::uint32_t at = 0;
  bool forward = true;
  CountWrites count(state);
  for (auto _ : state) {
    f.must(forward ? recman::kGetNext : recman::kGetPrevious, 1);
    at = forward ? at + 1 : at - 1;
    if (at == kWalkLength - 1 || at == 0) forward = !forward;
    benchmark::DoNotOptimize(f.data);
  }
}

void BM_DirectStepDuplicates(benchmark::State& state) {
  Direct d;
  check(sqlite3_open(million_direct_file().c_str(), &d.db), d.db);
  sqlite3_stmt* first = d.prepare("SELECT id, data FROM records WHERE k1 = ?1 ORDER BY id LIMIT 1");
  sqlite3_stmt* next =
      d.prepare("SELECT id, data FROM records WHERE k1 = ?1 AND id > ?2 ORDER BY id LIMIT 1");
  sqlite3_stmt* previous =
      d.prepare("SELECT id, data FROM records WHERE k1 = ?1 AND id < ?2 ORDER BY id DESC LIMIT 1");
  std::string group = group_blob(42);
  for (sqlite3_stmt* s : {first, next, previous}) bind_blob(s, 1, group);
  std::int64_t id = 0;
  if (!direct_row(d, first, &id)) std::abort();
  std::uint32_t at = 0;
  bool forward = true;
  CountWrites count(state);
  for (auto _ : state) {
    sqlite3_stmt* s = forward ? next : previous;
    sqlite3_bind_int64(s, 2, id);
    if (!direct_row(d, s, &id)) std::abort();
    at = forward ? at + 1 : at - 1;
    if (at == kWalkLength - 1 || at == 0) forward = !forward;
    benchmark::DoNotOptimize(d.data);
  }
}

// The floor of a walk along key 1: the same steps as engine/StepDuplicates over group 42,
// forward to its last record and back to its first, each way one statement kept open and
// stepped, SQLite's shared lock held throughout. A walk back reads first the pages that
// the walk forward read last, as the engine's does, so both find the same pages in the
// page cache.
void BM_DirectWalkDuplicates(benchmark::State& state) {
  Direct d;
  check(sqlite3_open(million_direct_file().c_str(), &d.db), d.db);
  sqlite3_stmt* first = d.prepare("SELECT id, data FROM records WHERE k1 = ?1 ORDER BY id LIMIT 1");
  sqlite3_stmt* up =
      d.prepare("SELECT id, data FROM records WHERE k1 = ?1 AND id > ?2 ORDER BY id");
  sqlite3_stmt* down =
      d.prepare("SELECT id, data FROM records WHERE k1 = ?1 AND id < ?2 ORDER BY id DESC");
  std::string group = group_blob(42);
  for (sqlite3_stmt* s : {first, up, down}) bind_blob(s, 1, group);
  std::int64_t id = 0;
  if (!direct_row(d, first, &id)) std::abort();
  sqlite3_stmt* s = up;
  sqlite3_bind_int64(s, 2, id);
  std::uint32_t at = 0;
  bool forward = true;
  CountWrites count(state);
  for (auto _ : state) {
    if (sqlite3_step(s) != SQLITE_ROW) std::abort();
    std::memcpy(d.data, sqlite3_column_blob(s, 1),
                static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
    at = forward ? at + 1 : at - 1;
    if (at == kWalkLength - 1 || at == 0) {
      // The end of the group: the walk turns, from this record, in a statement of its own.
      id = sqlite3_column_int64(s, 0);
      sqlite3_reset(s);
      forward = !forward;
      s = forward ? up : down;
      sqlite3_bind_int64(s, 2, id);
    }
    benchmark::DoNotOptimize(d.data);
  }
  sqlite3_reset(s);
}

// Keeps each run's time per iteration (in the run's time unit) and writes for the summary:
// the median of repeated runs where there are repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so that saved output stays plain text.
  SummaryReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool median = run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      Figure& f = figures_[run.run_name.function_name];
      if (f.median && !median) continue;
      f.median = median;
      f.time = run.GetAdjustedRealTime();
      auto w = run.counters.find("writes");
      f.writes = w == run.counters.end() ? 0 : w->second.value;
      auto rate = run.counters.find("records/s");
      f.rate = rate == run.counters.end() ? 0 : rate->second.value;
    }
  }
  void summary(std::FILE* out) const {
    std::fprintf(out, "\n%-18s %12s %12s %7s %14s %14s\n", "operation", "engine (us)",
                 "sqlite (us)", "ratio", "engine writes", "sqlite writes");
    for (const char* op : {"Insert", "Insert3", "Update", "Transaction3", "GetEqual",
                           "GetGreaterOrEqual", "GetNext", "GetPrevious", "StepDuplicates"}) {
      auto e = figures_.find(std::string("engine/") + op);
      auto d = figures_.find(std::string("sqlite/") + op);
      if (e == figures_.end() || d == figures_.end()) continue;
      std::fprintf(out, "%-18s %12.2f %12.2f %6.2fx %14.1f %14.1f\n", op, e->second.time,
                   d->second.time, e->second.time / d->second.time, e->second.writes,
                   d->second.writes);
    }
    auto e = figures_.find("engine/BulkLoad"), d = figures_.find("sqlite/BulkLoad");
    if (e != figures_.end() && d != figures_.end())
      std::fprintf(out, "%-18s %12.1f %12.1f %6.2fx  (ms for 100,000 records)\n", "BulkLoad",
                   e->second.time, d->second.time, e->second.time / d->second.time);
    auto held = figures_.find("sqlite/GetNextHeld");
    if (held != figures_.end())
      std::fprintf(out, "%-18s %12s %12.2f  (one statement stepped, its lock held throughout)\n",
                   "GetNextHeld", "", held->second.time);
    auto walk = figures_.find("sqlite/WalkDuplicates");
    if (walk != figures_.end())
      std::fprintf(out,
                   "%-18s %12s %12.2f  (key 1 to and fro, each way one statement, its lock held)\n",
                   "WalkDuplicates", "", walk->second.time);
    read_goals(out);
    load_goals(out);
  }

  // The goals of the reads: each engine read beside its SQLite anchor in this run.
  void read_goals(std::FILE* out) const {
    struct Goal {
      const char* engine;
      const char* anchor;
      double most;
    };
    const Goal goals[] = {{"engine/GetEqual", "sqlite/GetEqual", 1.1},
                          {"engine/GetNext", "sqlite/GetNext", 1.1},
                          {"engine/StepDuplicates", "sqlite/WalkDuplicates", 1.2},
                          {"engine/StepDuplicates", "sqlite/StepDuplicates", 1.2}};
    std::fprintf(out, "\n%-22s %-22s %8s %6s\n", "read goal", "anchor", "ratio", "goal");
    for (const Goal& g : goals) {
      auto e = figures_.find(g.engine), a = figures_.find(g.anchor);
      if (e == figures_.end() || a == figures_.end()) continue;
      double ratio = e->second.time / a->second.time;
      std::fprintf(out, "%-22s %-22s %7.2fx %5.1fx %s\n", g.engine, g.anchor, ratio, g.most,
                   ratio <= g.most ? "met" : "not met");
    }
  }

  // The loads' records per second beside the goals.
  void load_goals(std::FILE* out) const {
    struct Goal {
      const char* name;
      const char* what;
      double most;
    };
    const Goal goals[] = {{"LoadSmall", "100-byte records, one key", 1000000},
                          {"LoadMessage", "messages of 215 + 200 bytes", 300000}};
    for (const Goal& g : goals) {
      auto u = figures_.find(std::string("recman/") + g.name);
      auto e = figures_.find(std::string("engine/") + g.name);
      auto d = figures_.find(std::string("sqlite/") + g.name);
      if (u == figures_.end()) continue;
      std::fprintf(out, "\n%s (%s), records/s: recman load %.0f", g.name, g.what, u->second.rate);
      if (e != figures_.end()) std::fprintf(out, ", engine calls %.0f", e->second.rate);
      if (d != figures_.end())
        std::fprintf(out, ", sqlite %.0f (recman load %.2fx its time)", d->second.rate,
                     d->second.rate / u->second.rate);
      std::fprintf(out, "; goal %.0f: %s\n", g.most, u->second.rate >= g.most ? "met" : "not met");
    }
  }

 private:
  struct Figure {
    double time = 0, writes = 0, rate = 0;
    bool median = false;
  };
  std::map<std::string, Figure> figures_;
};

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  count_writes();
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond);
  };
  add("engine/Insert", BM_EngineInsert<Layout::kSimple>);
  add("sqlite/Insert", BM_DirectInsert<Layout::kSimple>);
  add("engine/Insert3", BM_EngineInsert<Layout::kMessage>);
  add("sqlite/Insert3", BM_DirectInsert<Layout::kMessage>);
  add("engine/Update", BM_EngineUpdate);
  add("sqlite/Update", BM_DirectUpdate);
  add("engine/Transaction3", BM_EngineTransaction3);
  add("sqlite/Transaction3", BM_DirectTransaction3);
  add("engine/GetEqual", BM_EngineGet<false, recman::kGetEqual>);
  add("sqlite/GetEqual", BM_DirectGet<false>);
  add("engine/GetGreaterOrEqual", BM_EngineGet<true, recman::kGetGreaterOrEqual>);
  add("sqlite/GetGreaterOrEqual", BM_DirectGet<true>);
  add("engine/GetNext", BM_EngineGetNext<true>);
  add("sqlite/GetNext", BM_DirectGetNext<true>);
  add("sqlite/GetNextHeld", BM_DirectGetNextHeld);
  add("engine/GetPrevious", BM_EngineGetNext<false>);
  add("sqlite/GetPrevious", BM_DirectGetNext<false>);
  add("engine/StepDuplicates", BM_EngineStepDuplicates);
  add("sqlite/StepDuplicates", BM_DirectStepDuplicates);
  add("sqlite/WalkDuplicates", BM_DirectWalkDuplicates);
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
  add_load("recman/LoadSmall", BM_UtilityLoadCase<LoadCase::kSmall>);
  add_load("engine/LoadSmall", BM_EngineLoadCase<LoadCase::kSmall>);
  add_load("sqlite/LoadSmall", BM_DirectLoadCase<LoadCase::kSmall>);
  add_load("recman/LoadMessage", BM_UtilityLoadCase<LoadCase::kMessage>);
  add_load("engine/LoadMessage", BM_EngineLoadCase<LoadCase::kMessage>);
  add_load("sqlite/LoadMessage", BM_DirectLoadCase<LoadCase::kMessage>);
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

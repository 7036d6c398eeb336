// The reads of the common-layout benchmark: keyed reads, walks along a key and steps in
// physical order, through the engine and through the same statements directly.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "bench/common_bench.h"

namespace bench::common {
namespace {

const char* const kKeyed = "SELECT id, key_0, data FROM data_t";
const char* const kKeyed1 = "SELECT id, key_1, data FROM data_t";

}  // namespace

// ---- keyed reads ----

void BM_EngineGetEqual(benchmark::State& state) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  engine_open(*engine, f, base_copy("equal"));
  std::vector<std::uint32_t> picks = random_picks(kBase);
  std::size_t i = 0;
  for (auto _ : state) {
    f.id_key(2 * picks[i++ % picks.size()]);
    f.must(recman::kGetEqual);
    benchmark::DoNotOptimize(f.data);
  }
}

// Get Equal's statement, the first row of it; the engine takes no more.
void BM_DirectGetEqual(benchmark::State& state) {
  Direct d(base_copy("equal"));
  sqlite3_stmt* s = d.prepare(std::string(kKeyed) + " WHERE key_0 = ?1 AND id > ?2 ORDER BY id");
  std::vector<std::uint32_t> picks = random_picks(kBase);
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, 2 * picks[i++ % picks.size()]);
    sqlite3_bind_int64(s, 2, INT64_MIN);
    if (!d.row(s, 2)) std::abort();
    sqlite3_reset(s);
    benchmark::DoNotOptimize(d.data);
  }
}

void BM_EngineGetFirst(benchmark::State& state) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  engine_open(*engine, f, base_copy("first"));
  for (auto _ : state) {
    f.must(recman::kGetFirst);
    benchmark::DoNotOptimize(f.data);
  }
}

void BM_DirectGetFirst(benchmark::State& state) {
  Direct d(base_copy("first"));
  sqlite3_stmt* s = d.prepare(std::string(kKeyed) + " ORDER BY key_0, id");
  for (auto _ : state) {
    if (!d.row(s, 2)) std::abort();
    sqlite3_reset(s);
    benchmark::DoNotOptimize(d.data);
  }
}

void BM_EngineGetDirect(benchmark::State& state) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  engine_open(*engine, f, base_copy("direct"));
  std::vector<std::uint32_t> picks = random_picks(kBase);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint32_t at = picks[i++ % picks.size()] + 1;
    for (int b = 0; b < 4; ++b) f.data[b] = static_cast<std::uint8_t>(at >> (8 * b));
    f.must(recman::kGetDirect, -1);
    benchmark::DoNotOptimize(f.data);
  }
}

void BM_DirectGetDirect(benchmark::State& state) {
  Direct d(base_copy("direct"));
  sqlite3_stmt* s = d.prepare("SELECT data, key_0, key_1 FROM data_t WHERE id = ?1");
  std::vector<std::uint32_t> picks = random_picks(kBase);
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, picks[i++ % picks.size()] + 1);
    if (!d.row(s, 0)) std::abort();
    sqlite3_reset(s);
    benchmark::DoNotOptimize(d.data);
  }
}

// ---- walks ----

// next from first on, on a copy of the base named copy, and from first again at the end.
void engine_walk(benchmark::State& state, const char* copy, int first, int next) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  engine_open(*engine, f, base_copy(copy));
  f.must(first);
  for (auto _ : state) {
    if (f.op(next) == recman::kEndOfFile) f.must(first);
    benchmark::DoNotOptimize(f.data);
  }
}

// Get Next along key 0 from the first record on, and from the first again at the end.
void BM_EngineGetNext(benchmark::State& state) {
  engine_walk(state, "next", recman::kGetFirst, recman::kGetNext);
}

// A walk's statements run afresh at each step, as a program that holds no lock between
// its reads runs them: the rest of the current value (none: the key is unique), then the
// first of the values above it; at the end Get First's.
void BM_DirectGetNext(benchmark::State& state) {
  Direct d(base_copy("next"));
  sqlite3_stmt* first = d.prepare(std::string(kKeyed) + " ORDER BY key_0, id");
  sqlite3_stmt* same = d.prepare(std::string(kKeyed) + " WHERE key_0 = ?1 AND id > ?2 ORDER BY id");
  sqlite3_stmt* above = d.prepare(std::string(kKeyed) + " WHERE key_0 > ?1 ORDER BY key_0, id");
  std::int64_t id = 0, value = 0;
  auto take = [&](sqlite3_stmt* s) {
    const bool row = d.row(s, 2);
    if (row) {
      id = sqlite3_column_int64(s, 0);
      value = sqlite3_column_int64(s, 1);
    }
    sqlite3_reset(s);
    return row;
  };
  if (!take(first)) std::abort();
  for (auto _ : state) {
    sqlite3_bind_int64(same, 1, value);
    sqlite3_bind_int64(same, 2, id);
    if (!take(same)) {
      sqlite3_bind_int64(above, 1, value);
      if (!take(above) && !take(first)) std::abort();
    }
    benchmark::DoNotOptimize(d.data);
  }
}

// The floor: the walk's statement kept open and stepped, SQLite's shared lock held from
// the first step to the last (which keeps every other connection from committing).
void BM_DirectGetNextHeld(benchmark::State& state) {
  Direct d(base_copy("next"));
  sqlite3_stmt* walk = d.prepare(std::string(kKeyed) + " WHERE key_0 > ?1 ORDER BY key_0, id");
  sqlite3_bind_int64(walk, 1, -1);
  for (auto _ : state) {
    if (!d.row(walk, 2)) {
      sqlite3_reset(walk);
      if (!d.row(walk, 2)) std::abort();
    }
    benchmark::DoNotOptimize(d.data);
  }
  sqlite3_reset(walk);
}

// Get Next along key 1, whose duplicates come in id order: the records of group 42 from
// the first on, and again from the first at the group's end (2,000 records).
void BM_EngineGetNextDuplicates(benchmark::State& state) {
  std::unique_ptr<recman::Engine> engine = common_engine();
  EngineFile f;
  engine_open(*engine, f, base_copy("duplicates"));
  auto start = [&] {
    f.group_key(42);
    f.must(recman::kGetEqual, 1);
  };
  start();
  for (auto _ : state) {
    f.must(recman::kGetNext, 1);
    if (f.data[4] != 42) start();
    benchmark::DoNotOptimize(f.data);
  }
}

// The same statements afresh at each step: the rest of group 42 after the current record,
// at its end the first record above it, and then Get Equal's again.
void BM_DirectGetNextDuplicates(benchmark::State& state) {
  Direct d(base_copy("duplicates"));
  sqlite3_stmt* same =
      d.prepare(std::string(kKeyed1) + " WHERE key_1 = ?1 AND id > ?2 ORDER BY id");
  sqlite3_stmt* above = d.prepare(std::string(kKeyed1) + " WHERE key_1 > ?1 ORDER BY key_1, id");
  std::int64_t id = INT64_MIN;
  auto take = [&](sqlite3_stmt* s) {
    const bool row = d.row(s, 2);
    if (row) id = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return row;
  };
  auto next = [&] {
    sqlite3_bind_int64(same, 1, 42);
    sqlite3_bind_int64(same, 2, id);
    if (take(same)) return;
    sqlite3_bind_int64(above, 1, 42);
    if (!take(above)) std::abort();
  };
  next();
  for (auto _ : state) {
    next();
    if (d.data[4] != 42) {
      id = INT64_MIN;
      next();
    }
    benchmark::DoNotOptimize(d.data);
  }
}

// The floor: the statement of group 42 kept open and stepped, and again from its start.
void BM_DirectGetNextDuplicatesHeld(benchmark::State& state) {
  Direct d(base_copy("duplicates"));
  sqlite3_stmt* walk =
      d.prepare(std::string(kKeyed1) + " WHERE key_1 = ?1 AND id > ?2 ORDER BY id");
  sqlite3_bind_int64(walk, 1, 42);
  sqlite3_bind_int64(walk, 2, INT64_MIN);
  for (auto _ : state) {
    if (!d.row(walk, 2)) {
      sqlite3_reset(walk);
      if (!d.row(walk, 2)) std::abort();
    }
    benchmark::DoNotOptimize(d.data);
  }
  sqlite3_reset(walk);
}

// Step Next in id order from the first record on, and from the first again at the end.
void BM_EngineStepNext(benchmark::State& state) {
  engine_walk(state, "steps", recman::kStepFirst, recman::kStepNext);
}

// Step Next's statement afresh at each step, its first row.
void BM_DirectStepNext(benchmark::State& state) {
  Direct d(base_copy("steps"));
  sqlite3_stmt* step = d.prepare("SELECT id, data FROM data_t WHERE id > ?1 ORDER BY id");
  std::int64_t id = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(step, 1, id);
    if (!d.row(step, 1)) {
      sqlite3_reset(step);
      sqlite3_bind_int64(step, 1, 0);
      if (!d.row(step, 1)) std::abort();
    }
    id = sqlite3_column_int64(step, 0);
    sqlite3_reset(step);
    benchmark::DoNotOptimize(d.data);
  }
}

// The floor: Step Next's statement kept open and stepped.
void BM_DirectStepNextHeld(benchmark::State& state) {
  Direct d(base_copy("steps"));
  sqlite3_stmt* walk = d.prepare("SELECT id, data FROM data_t WHERE id > ?1 ORDER BY id");
  sqlite3_bind_int64(walk, 1, 0);
  for (auto _ : state) {
    if (!d.row(walk, 1)) {
      sqlite3_reset(walk);
      if (!d.row(walk, 1)) std::abort();
    }
    benchmark::DoNotOptimize(d.data);
  }
  sqlite3_reset(walk);
}

}  // namespace bench::common

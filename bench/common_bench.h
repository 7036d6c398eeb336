// For the common-layout benchmark: a file of the common SQLite layout made through the
// engine's Create, and the statements that the layout runs on it, prepared on a
// connection of its own so that the same SQL can be timed directly through SQLite.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recman/recman.h"

namespace bench::common {

namespace fs = std::filesystem;

// The records: 100 bytes; key 0 the 4-byte id (unsigned binary, unique: an INTEGER
// column), key 1 its group, id % kGroups (2-byte unsigned binary, duplicates).
constexpr std::uint16_t kRecord = 100;
constexpr std::uint32_t kGroups = 100;
// The base of the reads and deletes: ids 0, 2, 4, ... (kBase of them), in a file made once
// per run; each side works on a copy of its own.
constexpr std::uint32_t kBase = 200000;

void make_record(std::uint32_t id, std::uint32_t version, std::uint8_t* out);

// The directory of the run's files (PELRIX_BENCH_DIR, or the temporary directory).
fs::path bench_dir();

// The engine's file: its name as a host gives it (NAME.DAT); the engine uses NAME.db.
struct EngineFile {
  recman::Engine* engine = nullptr;
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::uint8_t key[255] = {};
  std::uint8_t data[kRecord] = {};

  void id_key(std::uint32_t id);
  void group_key(std::uint32_t group);
  std::int16_t op(int operation, int key_number = 0);
  void must(int operation, int key_number = 0);  // aborts on any status but 0
};

// Creates NAME.db for name (NAME.DAT) in the common layout, empty, and opens it.
void engine_create(recman::Engine& engine, EngineFile& f, const fs::path& name);
void engine_open(recman::Engine& engine, EngineFile& f, const fs::path& name);

// The base of kBase records, made once: the NAME.DAT name of a fresh copy of it.
fs::path base_copy(const std::string& name);

// A connection of its own on a file of the common layout (NAME.db), set up as the engine
// sets up the files it attaches: rollback journal, synchronous=EXTRA (the engine's full
// durability), the page cache kept from spilling.
struct Direct {
  sqlite3* db = nullptr;
  std::uint8_t data[kRecord] = {};
  std::vector<sqlite3_stmt*> statements;

  explicit Direct(const fs::path& name);
  ~Direct();
  sqlite3_stmt* prepare(const std::string& sql);  // finalized with the connection
  void run(sqlite3_stmt* s);                      // steps to the end and resets
  // Steps once: false when there is no row; the row's data column copied into data.
  bool row(sqlite3_stmt* s, int data_column);
};

void check(int rc, sqlite3* db);

// Records picked at random below a number, the same ones in every run.
std::vector<std::uint32_t> random_picks(std::uint32_t below);
// A new Engine whose Create makes files in the common layout.
std::unique_ptr<recman::Engine> common_engine();

// The benchmarks: engine/NAME, sqlite/NAME (the same statements afresh at each call) and,
// for walks, held/NAME (the walk's statement kept open and stepped).
void BM_EngineGetEqual(benchmark::State& state);
void BM_DirectGetEqual(benchmark::State& state);
void BM_EngineGetFirst(benchmark::State& state);
void BM_DirectGetFirst(benchmark::State& state);
void BM_EngineGetDirect(benchmark::State& state);
void BM_DirectGetDirect(benchmark::State& state);
void BM_EngineGetNext(benchmark::State& state);
void BM_DirectGetNext(benchmark::State& state);
void BM_DirectGetNextHeld(benchmark::State& state);
void BM_EngineGetNextDuplicates(benchmark::State& state);
void BM_DirectGetNextDuplicates(benchmark::State& state);
void BM_DirectGetNextDuplicatesHeld(benchmark::State& state);
void BM_EngineStepNext(benchmark::State& state);
void BM_DirectStepNext(benchmark::State& state);
void BM_DirectStepNextHeld(benchmark::State& state);
void BM_EngineInsert(benchmark::State& state);
void BM_DirectInsert(benchmark::State& state);
void BM_EngineUpdate(benchmark::State& state);
void BM_DirectUpdate(benchmark::State& state);
void BM_EngineDelete(benchmark::State& state);
void BM_DirectDelete(benchmark::State& state);

}  // namespace bench::common

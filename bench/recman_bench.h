// For the record-manager benchmark: the files each benchmark works on, made through the
// engine and, with the same records, keys and durability, directly through SQLite's C API,
// and the count of writes that goes beside each figure.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recman/recman.h"

namespace bench {

namespace fs = std::filesystem;

// The records of the benchmarks.
//   kSimple:  100 bytes; key 0 the 4-byte id (unsigned binary, unique).
//   kWalk:    100 bytes; key 0 the id, key 1 its group, id % 100 (2 bytes unsigned binary,
//             duplicates): 10,000 records a group in a base of 1,000,000.
//   kMessage: the message base's layout: 215 bytes of fields and 300 of text; key 0 the
//             4-byte number, key 1 the 30-byte to-user, key 2 the 30-byte destination and
//             the number (zstrings, case-insensitive, duplicates).
enum class Layout { kSimple, kWalk, kMessage };

constexpr std::uint16_t kSmallRecord = 100;
constexpr std::uint16_t kMessageRecord = 515;
constexpr std::uint32_t kGroups = 100;

std::uint16_t record_length(Layout layout);
// Record id of the layout (version changes the bytes that no key covers).
void make_record(Layout layout, std::uint32_t id, std::uint32_t version, std::uint8_t* out);

// The directory of the run's files (PELRIX_BENCH_DIR, or the temporary directory).
fs::path bench_dir();

// ---- through the engine ----

struct EngineFile {
  recman::Engine* engine = nullptr;
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::uint8_t key[255] = {};
  std::uint8_t data[kMessageRecord] = {};

  // The key area set to a 4-byte id (key 0) or 2-byte group (key 1, kWalk).
  void id_key(std::uint32_t id);
  void group_key(std::uint32_t group);
  std::int16_t op(int operation, int key_number = 0);
  void must(int operation, int key_number = 0);  // aborts on any status but 0
};

void engine_transaction(recman::Engine& engine, int operation);
// Creates the file (over any file of the name) and opens it.
void engine_create(recman::Engine& engine, EngineFile& f, Layout layout, const fs::path& path);
void engine_open(recman::Engine& engine, EngineFile& f, const fs::path& path);
// Creates and opens a file with records 0, 2, 4, ... (count of them), in transactions.
void engine_base(recman::Engine& engine, EngineFile& f, Layout layout, const fs::path& path,
                 std::uint32_t count, std::uint32_t step = 2);

// ---- directly through SQLite ----

// One table of records, the id its rowid, a blob column with the encoded value of each key
// and one index per key (unique for key 0), as the engine keeps them; rollback journal
// and full sync, the engine's default durability.
struct Direct {
  sqlite3* db = nullptr;
  Layout layout = Layout::kSimple;
  std::uint8_t data[kMessageRecord] = {};
  std::vector<sqlite3_stmt*> statements;

  ~Direct();
  sqlite3_stmt* prepare(const std::string& sql);  // kept until the end
  void exec(const std::string& sql);
  // Inserts record id (made first) through insert, "INSERT INTO <schema>.records ..."
  void insert(sqlite3_stmt* insert, std::uint32_t id, std::uint32_t version = 0);
  // Inserts the given record of the layout, with the key values it holds (the id first).
  void insert_record(sqlite3_stmt* insert, const std::uint8_t* record, std::size_t length);
  // The insert statement of a schema ("main" or an attached one).
  sqlite3_stmt* insert_statement(const std::string& schema = "main");
};

// A new database file with the layout's table in schema main (or attaches it as schema).
void direct_create(Direct& d, Layout layout, const fs::path& path);
void direct_attach(Direct& d, const fs::path& path, const std::string& schema);
void direct_base(Direct& d, Layout layout, const fs::path& path, std::uint32_t count,
                 std::uint32_t step = 2);
// The encoded value of key 0 (big-endian id) and of the kWalk group.
std::string id_blob(std::uint32_t id);
std::string group_blob(std::uint32_t group);
void check(int rc, sqlite3* db);

// The base of 1,000,000 kWalk records, made once per run for both sides.
const fs::path& million_engine_file();
const fs::path& million_direct_file();
constexpr std::uint32_t kMillion = 1000000;

// Bulk loads of 100,000 records (recman_bench_load.cc).
void BM_EngineBulkLoad(benchmark::State& state);
void BM_DirectBulkLoad(benchmark::State& state);
void BM_UtilityLoad(benchmark::State& state);

// `recman load` of a whole file beside the same inserts through the engine's call and
// directly through SQLite (recman_bench_load.cc): 1,000,000 records of 100 bytes with one
// key (kSimple), and 300,000 messages of the message base (kMessage: 215 bytes of fields
// and a 200-byte text).
enum class LoadCase { kSmall, kMessage };
template <LoadCase kCase>
void BM_UtilityLoadCase(benchmark::State& state);
template <LoadCase kCase>
void BM_EngineLoadCase(benchmark::State& state);
template <LoadCase kCase>
void BM_DirectLoadCase(benchmark::State& state);

// Counts the writes and syncs of the timed loop: made just before it, it puts the figures
// per iteration into the state's counters when it goes.
class CountWrites {
 public:
  explicit CountWrites(benchmark::State& state);
  ~CountWrites();

 private:
  benchmark::State& state_;
  std::uint64_t writes_, syncs_;
};

}  // namespace bench

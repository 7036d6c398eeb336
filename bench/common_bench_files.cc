// The files of the common-layout benchmark (common_bench.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/common_bench.h"

namespace bench::common {
namespace {

// Builds the benchmark's files and wraps both ways of reaching them. A base file is filled through
// the engine once per process, and each benchmark gets a copy under a .DAT name whose bytes live
// in the matching .db. The engine side opens that name and keeps its position, key and data
// buffers in EngineFile between calls; the SQLite side opens the .db itself and caches prepared
// statements. Failed setup steps that are checked abort the run, so they can't pass as timings.
constexpr std::uint32_t kBaseTransaction = 50000;

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 16-byte header (record length, page size, number of keys), then 16 bytes per key, 48 in all.
// Key positions count from 1, so the group at position 5 is bytes 4 and 5 of the record, where
// make_record puts it.
std::vector<std::uint8_t> create_data() {
  std::vector<std::uint8_t> spec(16 + 2 * 16, 0);
  put16(spec.data(), kRecord);
  put16(spec.data() + 2, 4096);
  put16(spec.data() + 4, 2);
  std::uint8_t* id = spec.data() + 16;
  put16(id, 1);
  put16(id + 2, 4);
  put16(id + 4, recman::kBinary);
  std::uint8_t* group = spec.data() + 32;
  put16(group, 5);
  put16(group + 2, 2);
  put16(group + 4, recman::kBinary | recman::kDuplicates | recman::kModifiable);
  return spec;
}

// The engine takes the file name through the key buffer. Zero padding ends the name, so a path
// must stay under 256 bytes to keep its terminator.
void name_key(const fs::path& name, std::vector<char>* key) {
  const std::string text = name.string();
  key->assign(text.begin(), text.end());
  key->resize(256, '\0');
}

fs::path db_of(const fs::path& name) {
  fs::path db = name;
  return db.replace_extension(".db");
}

}  // namespace

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "common_bench: sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The fixed seed gives the engine and the SQLite side the same sequence. below must be at least 1,
// since below - 1 wraps at 0.
std::vector<std::uint32_t> random_picks(std::uint32_t below) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::uint32_t> pick(0, below - 1);
  std::vector<std::uint32_t> picks(4096);
  for (std::uint32_t& p : picks) p = pick(random);
  return picks;
}

std::unique_ptr<recman::Engine> common_engine() {
  recman::Settings settings;
  settings.create_layout = recman::FileLayout::kCommon;
  return std::make_unique<recman::Engine>(settings);
}

// version shifts only the filler letters and leaves both keys alone: id 142 is in group 42
// whatever its version.
void make_record(std::uint32_t id, std::uint32_t version, std::uint8_t* out) {
  put32(out, id);
  put16(out + 4, id % kGroups);
  for (std::uint32_t i = 6; i < kRecord; ++i)
    out[i] = static_cast<std::uint8_t>('a' + (id + version + i) % 26);
}

fs::path bench_dir() {
  static const fs::path dir = [] {
    const char* given = std::getenv("PELRIX_BENCH_DIR");
    fs::path root = given && *given ? given : fs::temp_directory_path();
    std::string templ = (root / "pelrix-common-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return fs::path(templ);
  }();
  return dir;
}

void EngineFile::id_key(std::uint32_t id) {
  put32(key, id);
}

void EngineFile::group_key(std::uint32_t group) {
  put16(key, group);
}

std::int16_t EngineFile::op(int operation, int key_number) {
  // Passed by address, so it is set to the full record length again before each call.
  std::uint16_t length = kRecord;
  return engine->call(operation, position, data, &length, key, static_cast<std::int8_t>(key_number),
                      sizeof key);
}

void EngineFile::must(int operation, int key_number) {
  if (std::int16_t status = op(operation, key_number)) {
    std::fprintf(stderr, "common_bench: operation %d: status %d %s\n", operation, status,
                 engine->last_reason().c_str());
    std::abort();
  }
}

void engine_create(recman::Engine& engine, EngineFile& f, const fs::path& name) {
  std::vector<std::uint8_t> spec = create_data();
  std::vector<char> key;
  name_key(name, &key);
  std::uint16_t length = static_cast<std::uint16_t>(spec.size());
  // Create gets a position block of its own; f.position is first used by the open below.
  std::uint8_t position[recman::kPositionBlockSize] = {};
  if (engine.call(recman::kCreate, position, spec.data(), &length, key.data(), 0) != 0)
    std::abort();
  engine_open(engine, f, name);
}

void engine_open(recman::Engine& engine, EngineFile& f, const fs::path& name) {
  // Only the pointer is kept, so the engine must outlive f.
  f.engine = &engine;
  std::vector<char> key;
  name_key(name, &key);
  std::uint16_t length = 0;
  if (std::int16_t status =
          engine.call(recman::kOpen, f.position, nullptr, &length, key.data(), 0)) {
    std::fprintf(stderr, "common_bench: open %s: status %d %s\n", name.c_str(), status,
                 engine.last_reason().c_str());
    std::abort();
  }
}

fs::path base_copy(const std::string& copy) {
  static const fs::path base = [] {
    recman::Settings settings;
    settings.create_layout = recman::FileLayout::kCommon;
    recman::Engine engine(settings);
    EngineFile f;
    const fs::path path = bench_dir() / "BASE.DAT";
    engine_create(engine, f, path);
    std::uint8_t none[1] = {};
    std::uint16_t zero = 0;
    for (std::uint32_t n = 0; n < kBase; ++n) {
      if (n % kBaseTransaction == 0)
        engine.call(recman::kBeginTransaction, f.position, none, &zero, none, 0, 0);
      make_record(2 * n, 0, f.data);
      f.must(recman::kInsert);
      // Batches end at n = 49999, 99999 and so on; the second test commits a shorter last batch if
      // kBase is no multiple of kBaseTransaction.
      if (n % kBaseTransaction == kBaseTransaction - 1 || n == kBase - 1)
        if (engine.call(recman::kEndTransaction, f.position, none, &zero, none, 0, 0)) std::abort();
    }
    std::uint16_t length = 0;
    // Closed before the path is handed on, because the copies are taken from the .db on disk.
    engine.call(recman::kClose, f.position, nullptr, &length, nullptr, 0, 0);
    return db_of(path);
  }();
  const fs::path name = bench_dir() / (copy + ".DAT");
  // copy_file fails on an existing target, and a name comes back when a benchmark runs again or
  // its other side starts.
  fs::remove(db_of(name));
  fs::copy_file(base, db_of(name));
  return name;
}

Direct::Direct(const fs::path& name) {
  check(sqlite3_open_v2(db_of(name).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  check(sqlite3_exec(db, "PRAGMA synchronous = EXTRA; PRAGMA cache_spill = 65536", nullptr, nullptr,
                     nullptr),
        db);
}

Direct::~Direct() {
  // sqlite3_close refuses a connection that still has unfinalized statements.
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  sqlite3_close(db);
}

sqlite3_stmt* Direct::prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr), db);
  statements.push_back(s);
  return s;
}

void Direct::run(sqlite3_stmt* s) {
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  check(rc, db);
  sqlite3_reset(s);
}

// Leaves the statement unreset, so a held walk can go on stepping; other callers reset it
// themselves before binding again. The column's bytes must fit in kRecord.
bool Direct::row(sqlite3_stmt* s, int data_column) {
  int rc = sqlite3_step(s);
  check(rc, db);
  if (rc != SQLITE_ROW) return false;
  std::memcpy(data, sqlite3_column_blob(s, data_column),
              static_cast<std::size_t>(sqlite3_column_bytes(s, data_column)));
  return true;
}

}  // namespace bench::common

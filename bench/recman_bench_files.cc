// The files of the record-manager benchmark, through the engine and directly.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/recman_bench.h"
#include "bench/write_counter.h"
#include "import/host_records.h"
#include "testsupport/host_files.h"

namespace bench {
namespace {

// Builds matching test files on two sides, one through the engine and one through SQLite's C API,
// so that timings compare like with like. make_record lays out the bytes for both; the engine side
// inserts them under keys declared in the create spec, while the direct side works out each key
// value itself and stores it in its own column. A create or open must come before inserts, since
// it fills the position block or the database handle they use. Setup failures print a message and
// abort, so no figure comes from a half-made file.
void fail(const char* what, int status) {
  std::fprintf(stderr, "%s: %s\n", what, recman::status_text(status));
  std::abort();
}

// The path travels in the key area, whose zero fill ends the string. The length is a by-value
// copy, so a length the engine writes back is dropped.
std::int16_t named_call(recman::Engine& engine, int operation, std::uint8_t* position, void* data,
                        std::uint16_t length, const fs::path& path, std::int8_t key_number) {
  std::uint8_t key[255] = {};
  std::string name = path.string();
  std::memcpy(key, name.data(), name.size());
  return engine.call(operation, position, data, &length, key, key_number);
}

// Create data: record length, page size, then each key's one segment (all unsigned binary
// but the message base's, which are the host's).
std::vector<std::uint8_t> engine_spec(Layout layout) {
  // A 16-byte header is followed by 16 bytes per key, so kSimple takes 32 bytes and kWalk 48.
  // Numbers are low byte first: bytes 2 and 3 hold 0x0400, which is 1024.
  if (layout == Layout::kMessage) {
    return testsupport::host_file_spec(host::kMessageFixedLength, recman::kVariableLength,
                                       host::kMessageKeyCount, host::kMessageKeys, 4);
  }
  int keys = layout == Layout::kWalk ? 2 : 1;
  std::vector<std::uint8_t> spec(16 + 16 * static_cast<std::size_t>(keys), 0);
  spec[0] = kSmallRecord;
  spec[3] = 0x04;  // page size 1024
  spec[4] = static_cast<std::uint8_t>(keys);
  for (int k = 0; k < keys; ++k) {
    std::uint8_t* s = spec.data() + 16 + 16 * k;
    // Positions count from 1, so position 5 is out[4] in make_record, where the group starts.
    s[0] = k == 0 ? 1 : 5;                    // position
    s[2] = k == 0 ? 4 : 2;                    // length
    s[4] = k == 0 ? 0 : recman::kDuplicates;  // flags
    s[5] = 0x01;                              // extended type
    s[10] = recman::kUnsignedBinary;
  }
  return spec;
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies no ending zero, so the target field must be zeroed beforehand and be longer than the
// string.
void text(std::uint8_t* p, const std::string& s) {
  std::memcpy(p, s.data(), s.size());
}

// The key value of a zstring field as the engine orders it: up to the first zero, folded
// to upper case, zero-filled.
std::string folded(const std::uint8_t* field, int width) {
  // "User 5" becomes "USER 5" and 24 zeros at width 30. Bytes after the first zero are ignored,
  // and only a to z are folded.
  std::string out(static_cast<std::size_t>(width), '\0');
  for (int i = 0; i < width && field[i]; ++i)
    out[static_cast<std::size_t>(i)] =
        static_cast<char>(field[i] >= 'a' && field[i] <= 'z' ? field[i] - 32 : field[i]);
  return out;
}

}  // namespace

std::uint16_t record_length(Layout layout) {
  return layout == Layout::kMessage ? kMessageRecord : kSmallRecord;
}

void make_record(Layout layout, std::uint32_t id, std::uint32_t version, std::uint8_t* out) {
  std::uint16_t n = record_length(layout);
  // Filler without zero bytes, so that no side stores less for the zeros at the end.
  for (std::uint16_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(1 + (id + version + i) % 255);
  // The id goes over the filler, so this must follow the fill loop. Low byte first is what the
  // unsigned binary key and insert_record both read.
  put32(out, id);
  if (layout == Layout::kWalk) {
    // Id 12345 gives group 45 here and 0 in the next byte.
    out[4] = static_cast<std::uint8_t>(id % kGroups);
    out[5] = static_cast<std::uint8_t>(id % kGroups >> 8);
  }
  if (layout == Layout::kMessage) {
    // Clears the filler from the fields between the number and the text, so each string written
    // below ends in a zero. The text keeps its filler.
    std::memset(out + 4, 0, host::kMsgText - 4);
    text(out + host::kMsgToUser, "User " + std::to_string(id % 37));
    text(out + host::kMsgFromUser, "Sysop");
    text(out + host::kMsgDestination, std::string("/FORUM") + static_cast<char>('A' + id % 5));
    text(out + host::kMsgSubject, "Subject " + std::to_string(id + version));
    host::put_le16(out, host::kMsgWord208, 0x0200);
  }
}

fs::path bench_dir() {
  // The static runs its initializer once per process, so every caller gets the same directory.
  // mkdtemp replaces the six X's in pattern in place, which is why the path is built from pattern
  // afterwards.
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

void EngineFile::id_key(std::uint32_t id) {
  put32(key, id);
}

void EngineFile::group_key(std::uint32_t group) {
  key[0] = static_cast<std::uint8_t>(group);
  key[1] = static_cast<std::uint8_t>(group >> 8);
}

std::int16_t EngineFile::op(int operation, int key_number) {
  // Set anew for each call to the whole buffer, as room for a record coming back. The status is
  // returned unjudged, for callers that expect one other than 0; must is for the rest.
  std::uint16_t length = sizeof data;
  return engine->call(operation, position, data, &length, key,
                      static_cast<std::int8_t>(key_number));
}

void EngineFile::must(int operation, int key_number) {
  if (std::int16_t status = op(operation, key_number)) fail("engine operation", status);
}

void engine_transaction(recman::Engine& engine, int operation) {
  // No position block is passed: the transaction is begun or ended on the engine, not on one file.
  if (std::int16_t status = engine.call(operation, nullptr, nullptr, nullptr, nullptr, 0))
    fail("engine transaction", status);
}

void engine_create(recman::Engine& engine, EngineFile& f, Layout layout, const fs::path& path) {
  std::vector<std::uint8_t> spec = engine_spec(layout);
  // Creation gets a throwaway position block; f.position is filled by the open that follows.
  std::uint8_t scratch[recman::kPositionBlockSize] = {};
  if (std::int16_t status =
          named_call(engine, recman::kCreate, scratch, spec.data(),
                     static_cast<std::uint16_t>(spec.size()), path, recman::kCreateOverwrite))
    fail("engine create", status);
  engine_open(engine, f, path);
}

void engine_open(recman::Engine& engine, EngineFile& f, const fs::path& path) {
  if (std::int16_t status = named_call(engine, recman::kOpen, f.position, nullptr, 0, path, 0))
    fail("engine open", status);
  // Set only after a successful open; op and must call through this pointer, so they need it
  // first.
  f.engine = &engine;
}

void engine_base(recman::Engine& engine, EngineFile& f, Layout layout, const fs::path& path,
                 std::uint32_t count, std::uint32_t step) {
  engine_create(engine, f, layout, path);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Batches of 10,000 inserts. A count of 25,000 begins at 0, 10,000 and 20,000 and ends at
    // 9,999, 19,999 and 24,999, the last through the i + 1 == count test. A count of 0 opens no
    // transaction.
    if (i % 10000 == 0) engine_transaction(engine, recman::kBeginTransaction);
    // With step 2 the odd ids stay free, so a benchmark can insert between existing records.
    make_record(layout, step * i, 0, f.data);
    std::uint16_t length = record_length(layout);
    // Called directly rather than through op, which would pass the size of the whole buffer as the
    // record length.
    if (std::int16_t status = engine.call(recman::kInsert, f.position, f.data, &length, f.key, 0))
      fail("engine insert", status);
    if (i % 10000 == 9999 || i + 1 == count) engine_transaction(engine, recman::kEndTransaction);
  }
}

Direct::~Direct() {
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any is unfinalized. Callers
  // therefore must not finalize what prepare returned.
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  sqlite3_close(db);
}

sqlite3_stmt* Direct::prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr), db);
  statements.push_back(s);
  return s;
}

void Direct::exec(const std::string& sql) {
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
}

sqlite3_stmt* Direct::insert_statement(const std::string& schema) {
  int keys = layout == Layout::kMessage ? 3 : layout == Layout::kWalk ? 2 : 1;
  // Parameter 1 is the record and key k is parameter k + 2, the numbering insert_record binds by.
  // kWalk gives (data, k0, k1) VALUES(?1, ?2, ?3). The id column is left out, so SQLite assigns
  // the rowid.
  std::string columns = "k0", values = "?2";
  for (int k = 1; k < keys; ++k) {
    columns += ", k" + std::to_string(k);
    values += ", ?" + std::to_string(k + 2);
  }
  return prepare("INSERT INTO " + schema + ".records(data, " + columns + ") VALUES(?1, " + values +
                 ")");
}

void Direct::insert(sqlite3_stmt* s, std::uint32_t id, std::uint32_t version) {
  make_record(layout, id, version, data);
  insert_record(s, data, record_length(layout));
}

void Direct::insert_record(sqlite3_stmt* s, const std::uint8_t* record, std::size_t length) {
  std::uint32_t id = static_cast<std::uint32_t>(record[0]) | record[1] << 8 | record[2] << 16 |
                     static_cast<std::uint32_t>(record[3]) << 24;
  // The strings are declared at function level because SQLITE_STATIC makes SQLite keep only
  // pointers: they must live until the step below. Each call binds every parameter again, so none
  // is left pointing at an earlier call's strings.
  std::string k0 = id_blob(id), k1, k2;
  sqlite3_bind_blob(s, 1, record, static_cast<int>(length), SQLITE_STATIC);
  sqlite3_bind_blob(s, 2, k0.data(), static_cast<int>(k0.size()), SQLITE_STATIC);
  if (layout == Layout::kWalk) {
    k1 = group_blob(id % kGroups);
    sqlite3_bind_blob(s, 3, k1.data(), static_cast<int>(k1.size()), SQLITE_STATIC);
  } else if (layout == Layout::kMessage) {
    // The keys of duplicates keep the order of insertion through the rowid the index
    // holds after them.
    k1 = folded(record + host::kMsgToUser, host::kMsgFieldWidth);
    // The number follows the destination high byte first, so equal destinations sort by number.
    k2 = folded(record + host::kMsgDestination, host::kMsgFieldWidth) + k0;
    sqlite3_bind_blob(s, 3, k1.data(), static_cast<int>(k1.size()), SQLITE_STATIC);
    sqlite3_bind_blob(s, 4, k2.data(), static_cast<int>(k2.size()), SQLITE_STATIC);
  }
  check(sqlite3_step(s), db);
  sqlite3_reset(s);
}

namespace {

void direct_schema(Direct& d, Layout layout, const std::string& schema) {
  // Must give the same key count as insert_statement, or the insert names columns the table lacks.
  int keys = layout == Layout::kMessage ? 3 : layout == Layout::kWalk ? 2 : 1;
  std::string columns;
  for (int k = 0; k < keys; ++k) columns += ", k" + std::to_string(k) + " BLOB NOT NULL";
  // Set for each schema by name, since an attached database has its own journal mode and sync
  // level. EXTRA also syncs the directory after the journal is deleted.
  d.exec("PRAGMA " + schema + ".journal_mode=DELETE; PRAGMA " + schema + ".synchronous=EXTRA;");
  d.exec("CREATE TABLE " + schema + ".records(id INTEGER PRIMARY KEY" + columns +
         ", data BLOB NOT NULL)");
  for (int k = 0; k < keys; ++k) {
    std::string n = std::to_string(k);
    d.exec(std::string("CREATE ") + (k == 0 ? "UNIQUE " : "") + "INDEX " + schema + ".records_k" +
           n + " ON records(k" + n + ")");
  }
}

}  // namespace

void direct_create(Direct& d, Layout layout, const fs::path& path) {
  fs::remove(path);
  check(sqlite3_open(path.c_str(), &d.db), d.db);
  // insert_statement, insert and direct_attach all read the layout from here.
  d.layout = layout;
  direct_schema(d, layout, "main");
}

void direct_attach(Direct& d, const fs::path& path, const std::string& schema) {
  fs::remove(path);
  // Needs the connection direct_create opened; the new schema gets the same layout as main.
  d.exec("ATTACH '" + path.string() + "' AS " + schema);
  direct_schema(d, d.layout, schema);
}

void direct_base(Direct& d, Layout layout, const fs::path& path, std::uint32_t count,
                 std::uint32_t step) {
  direct_create(d, layout, path);
  sqlite3_stmt* insert = d.insert_statement();
  d.exec("BEGIN");
  for (std::uint32_t i = 0; i < count; ++i) d.insert(insert, step * i);
  d.exec("COMMIT");
}

std::string id_blob(std::uint32_t id) {
  std::string k(4, '\0');
  // High byte first makes SQLite's bytewise blob comparison agree with numeric order: 1 is 00 00
  // 00 01 and sorts before 256, 00 00 01 00. Low byte first would reverse them.
  for (int i = 0; i < 4; ++i)
    k[static_cast<std::size_t>(i)] = static_cast<char>(id >> (8 * (3 - i)));
  return k;
}

std::string group_blob(std::uint32_t group) {
  return std::string{static_cast<char>(group >> 8), static_cast<char>(group & 0xff)};
}

void check(int rc, sqlite3* db) {
  // ROW and DONE are the normal results of sqlite3_step, so one check serves steps as well as
  // opens and prepares.
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

const fs::path& million_engine_file() {
  static fs::path path = [] {
    fs::path p = bench_dir() / "million.dat";
    recman::Engine engine;
    EngineFile f;
    // Step 1 leaves no gaps: ids 0 to 999,999. The first call does the whole build, so it belongs
    // outside a timed loop.
    engine_base(engine, f, Layout::kWalk, p, kMillion, 1);
    return p;
  }();
  return path;
}

const fs::path& million_direct_file() {
  static fs::path path = [] {
    fs::path p = bench_dir() / "million.db";
    // Destroyed when the lambda returns, which closes the database before any caller opens the
    // path.
    Direct d;
    direct_base(d, Layout::kWalk, p, kMillion, 1);
    return p;
  }();
  return path;
}

CountWrites::CountWrites(benchmark::State& state)
    : state_(state), writes_(writes_so_far()), syncs_(syncs_so_far()) {}

CountWrites::~CountWrites() {
  // The counters run for the whole process, so writes made while timing is paused count too. 5,000
  // writes over 1,000 iterations give 5; with no iterations the counters stay unset, avoiding a
  // division by zero.
  double n = static_cast<double>(state_.iterations());
  if (n == 0) return;
  state_.counters["writes"] = static_cast<double>(writes_so_far() - writes_) / n;
  state_.counters["syncs"] = static_cast<double>(syncs_so_far() - syncs_) / n;
}

}  // namespace bench

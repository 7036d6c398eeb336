// read_calls: a small driver for counting the system calls of the engine's reads beside
// those of the same reads directly through SQLite (bench/count_syscalls.sh runs it under
// strace). `read_calls DIR make` makes the files; `read_calls DIR OP N` opens them, places
// the walk, then does N reads of one kind:
//   engine-equal, sqlite-equal  Get Equal on random keys of 10,000 records / an autocommit
//                               seek (one SQLite read transaction each)
//   engine-next, sqlite-next    Get Next along key 0 of 100,000 records / an autocommit
//                               seek past the key before
//   engine-walk, sqlite-walk    Get Next along key 1 (duplicates) / one statement stepped
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/recman_bench.h"

namespace {

using namespace bench;

constexpr std::uint32_t kReadRecords = 10000;
constexpr std::uint32_t kWalkRecords = 100000;

std::uint32_t next_random(std::mt19937& random) {
  return 2 * std::uniform_int_distribution<std::uint32_t>(0, kReadRecords - 1)(random);
}

void make(const fs::path& dir) {
  {
    recman::Engine engine;
    EngineFile f;
    engine_base(engine, f, Layout::kSimple, dir / "read.dat", kReadRecords);
  }
  {
    recman::Engine engine;
    EngineFile f;
    engine_base(engine, f, Layout::kWalk, dir / "walk.dat", kWalkRecords, 1);
  }
  Direct read, walk;
  direct_base(read, Layout::kSimple, dir / "read.db", kReadRecords);
  direct_base(walk, Layout::kWalk, dir / "walk.db", kWalkRecords, 1);
}

// Steps s once; copies column 1 into data and column 2 (when there is one) into key.
bool row(Direct& d, sqlite3_stmt* s, std::string* key) {
  int rc = sqlite3_step(s);
  check(rc, d.db);
  if (rc != SQLITE_ROW) return false;
  std::memcpy(d.data, sqlite3_column_blob(s, 1),
              static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
  if (key)
    key->assign(static_cast<const char*>(sqlite3_column_blob(s, 2)),
                static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
  return true;
}

int run(const fs::path& dir, const std::string& op, long n) {
  std::mt19937 random(42);
  if (op.rfind("engine-", 0) == 0) {
    recman::Engine engine;
    EngineFile f;
    engine_open(engine, f, dir / (op == "engine-equal" ? "read.dat" : "walk.dat"));
    if (op == "engine-next") f.must(recman::kGetFirst);
    if (op == "engine-walk") {
      f.group_key(42);
      f.must(recman::kGetEqual, 1);
    }
    for (long i = 0; i < n; ++i) {
      if (op == "engine-equal") {
        f.id_key(next_random(random));
        f.must(recman::kGetEqual);
      } else if (op == "engine-next") {
        if (f.op(recman::kGetNext) == recman::kEndOfFile) f.must(recman::kGetFirst);
      } else if (op == "engine-walk") {
        if (f.op(recman::kGetNext, 1) == recman::kEndOfFile) f.must(recman::kGetFirst, 1);
      } else {
        return 2;
      }
    }
    return 0;
  }
  Direct d;
  check(sqlite3_open((dir / (op == "sqlite-equal" ? "read.db" : "walk.db")).c_str(), &d.db), d.db);
  d.exec("PRAGMA synchronous=FULL");
  std::string key;
  if (op == "sqlite-equal") {
    sqlite3_stmt* s = d.prepare("SELECT id, data FROM records WHERE k0 = ?1");
    for (long i = 0; i < n; ++i) {
      std::string k = id_blob(next_random(random));
      sqlite3_bind_blob(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
      if (!row(d, s, nullptr)) return 1;
      sqlite3_reset(s);
    }
  } else if (op == "sqlite-next") {
    sqlite3_stmt* first = d.prepare("SELECT id, data, k0 FROM records ORDER BY k0 LIMIT 1");
    sqlite3_stmt* next =
        d.prepare("SELECT id, data, k0 FROM records WHERE k0 > ?1 ORDER BY k0 LIMIT 1");
    row(d, first, &key);
    sqlite3_reset(first);
    for (long i = 0; i < n; ++i) {
      sqlite3_bind_blob(next, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      bool found = row(d, next, &key);
      sqlite3_reset(next);
      if (!found) {
        row(d, first, &key);
        sqlite3_reset(first);
      }
    }
  } else if (op == "sqlite-walk") {
    sqlite3_stmt* group = d.prepare("SELECT id, data FROM records WHERE k1 = ?1 ORDER BY id");
    std::string g = group_blob(42);
    sqlite3_bind_blob(group, 1, g.data(), static_cast<int>(g.size()), SQLITE_TRANSIENT);
    for (long i = 0; i < n; ++i) {
      if (!row(d, group, nullptr)) {
        sqlite3_reset(group);
        row(d, group, nullptr);
      }
    }
    sqlite3_reset(group);
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[2]) == "make") {
    make(argv[1]);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: read_calls DIR make | read_calls DIR OP N\n");
    return 2;
  }
  int status = run(argv[1], argv[2], std::atol(argv[3]));
  if (status == 2) std::fprintf(stderr, "read_calls: unknown operation %s\n", argv[2]);
  return status;
}

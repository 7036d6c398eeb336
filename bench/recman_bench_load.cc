// Bulk load: 100,000 records of 300 bytes in one transaction, through the engine's call,
// directly through SQLite, and by the recman utility itself on a sequential file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/recman_bench.h"

namespace bench {
namespace {

constexpr std::uint16_t kLoadLength = 300;
constexpr std::uint32_t kLoadRecords = 100000;

void load_record(std::uint8_t* r, std::uint32_t id) {
  for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(id >> (8 * i));
  for (int i = 4; i < kLoadLength; ++i)
    r[i] = static_cast<std::uint8_t>(id * 7 + static_cast<unsigned>(i));
}

// A fresh file of 300-byte records keyed on the id (unique, unsigned binary), opened on
// position when one is given.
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
  std::uint8_t key[255] = {};
  std::string name = path.string();
  std::memcpy(key, name.data(), name.size());
  std::uint16_t length = sizeof spec;
  if (engine.call(recman::kCreate, scratch, spec, &length, key, recman::kCreateOverwrite) != 0)
    std::abort();
  length = 0;
  if (position && engine.call(recman::kOpen, position, nullptr, &length, key, 0) != 0) std::abort();
}

// Records per second, from the time of each iteration.
void count_records(benchmark::State& state) {
  state.counters["records/s"] =
      benchmark::Counter(kLoadRecords, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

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
  for (auto _ : state) {
    state.PauseTiming();
    auto direct = std::make_unique<Direct>();
    Direct& d = *direct;
    direct_create(d, Layout::kSimple, bench_dir() / "load.db");
    sqlite3_stmt* insert = d.insert_statement();
    state.ResumeTiming();
    d.exec("BEGIN");
    for (std::uint32_t id = 0; id < kLoadRecords; ++id) {
      load_record(record.data(), id);
      std::string k = id_blob(id);
      sqlite3_bind_blob(insert, 1, record.data(), kLoadLength, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, k.data(), 4, SQLITE_STATIC);
      check(sqlite3_step(insert), d.db);
      sqlite3_reset(insert);
    }
    d.exec("COMMIT");
    state.PauseTiming();
    direct.reset();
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

}  // namespace bench

// Whole loads as `recman load` does them, beside the same inserts through the engine's
// call and directly through SQLite: the records are made once, the file made fresh and
// empty before each iteration (outside the timing), all the inserts in one transaction.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/recman_bench.h"
#include "import/host_records.h"

namespace bench {
namespace {

struct Records {
  Layout layout;
  std::size_t length;  // of each record
  std::uint32_t count;
  std::vector<std::uint8_t> bytes;  // count records of length bytes, one after another
  fs::path sequential;              // the same records in the utility's sequential format

  const std::uint8_t* record(std::uint32_t i) const { return bytes.data() + i * length; }
};

constexpr std::size_t kMessageLoadLength = host::kMessageFixedLength + 200;

// The records of a case, made at the first use.
template <LoadCase kCase>
const Records& records() {
  static const Records made = [] {
    Records r;
    const bool small = kCase == LoadCase::kSmall;
    r.layout = small ? Layout::kSimple : Layout::kMessage;
    r.length = small ? kSmallRecord : kMessageLoadLength;
    r.count = small ? 1000000 : 300000;
    r.bytes.resize(r.length * r.count);
    std::vector<std::uint8_t> one(kMessageRecord);
    for (std::uint32_t i = 0; i < r.count; ++i) {
      make_record(r.layout, i, 0, one.data());
      std::copy(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(r.length),
                r.bytes.begin() + static_cast<std::ptrdiff_t>(i * r.length));
    }
    r.sequential = bench_dir() / (small ? "small.seq" : "message.seq");
    std::FILE* f = std::fopen(r.sequential.c_str(), "wb");
    if (f == nullptr) std::abort();
    for (std::uint32_t i = 0; i < r.count; ++i) {
      std::fprintf(f, "%zu,", r.length);
      std::fwrite(r.record(i), 1, r.length, f);
      std::fputs("\r\n", f);
    }
    std::fputc(0x1A, f);
    if (std::fclose(f) != 0) std::abort();
    return r;
  }();
  return made;
}

void count_loaded(benchmark::State& state, std::uint32_t count) {
  state.counters["records/s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

// A fresh, empty file of the layout at path.
void fresh_engine_file(Layout layout, const fs::path& path) {
  recman::Engine engine;
  EngineFile f;
  engine_create(engine, f, layout, path);
}

}  // namespace

template <LoadCase kCase>
void BM_UtilityLoadCase(benchmark::State& state) {
  const Records& r = records<kCase>();
  fs::path path = bench_dir() / "loaded.dat";
  std::string program = RECMAN_PATH, command = "load", from = r.sequential.string(),
              to = path.string();
  char* argv[] = {program.data(), command.data(), from.data(), to.data(), nullptr};
  for (auto _ : state) {
    state.PauseTiming();
    fresh_engine_file(r.layout, path);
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
  count_loaded(state, r.count);
}

template <LoadCase kCase>
void BM_EngineLoadCase(benchmark::State& state) {
  const Records& r = records<kCase>();
  fs::path path = bench_dir() / "loaded.dat";
  std::vector<std::uint8_t> record(r.length);
  for (auto _ : state) {
    state.PauseTiming();
    fresh_engine_file(r.layout, path);
    auto engine = std::make_unique<recman::Engine>();
    EngineFile f;
    engine_open(*engine, f, path);
    state.ResumeTiming();
    engine_transaction(*engine, recman::kBeginTransaction);
    for (std::uint32_t i = 0; i < r.count; ++i) {
      // The call may write into the area (autoincrement values): a copy, as the utility's
      // own buffer is.
      std::copy(r.record(i), r.record(i) + r.length, record.data());
      std::uint16_t length = static_cast<std::uint16_t>(r.length);
      if (engine->call(recman::kInsert, f.position, record.data(), &length, f.key, 0) != 0)
        std::abort();
    }
    engine_transaction(*engine, recman::kEndTransaction);
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  count_loaded(state, r.count);
}

template <LoadCase kCase>
void BM_DirectLoadCase(benchmark::State& state) {
  const Records& r = records<kCase>();
  for (auto _ : state) {
    state.PauseTiming();
    auto direct = std::make_unique<Direct>();
    direct_create(*direct, r.layout, bench_dir() / "loaded.db");
    sqlite3_stmt* insert = direct->insert_statement();
    state.ResumeTiming();
    direct->exec("BEGIN");
    for (std::uint32_t i = 0; i < r.count; ++i)
      direct->insert_record(insert, r.record(i), r.length);
    direct->exec("COMMIT");
    state.PauseTiming();
    direct.reset();
    state.ResumeTiming();
  }
  count_loaded(state, r.count);
}

template void BM_UtilityLoadCase<LoadCase::kSmall>(benchmark::State&);
template void BM_UtilityLoadCase<LoadCase::kMessage>(benchmark::State&);
template void BM_EngineLoadCase<LoadCase::kSmall>(benchmark::State&);
template void BM_EngineLoadCase<LoadCase::kMessage>(benchmark::State&);
template void BM_DirectLoadCase<LoadCase::kSmall>(benchmark::State&);
template void BM_DirectLoadCase<LoadCase::kMessage>(benchmark::State&);

}  // namespace bench

// The record manager's operations on a file of the common SQLite layout beside the same
// SQL run directly through SQLite in the same process: the statements the layout
// prepares (recman/common/common_sql.cc), in the same order and with the same
// transactions, on a copy of the same file, with the engine's durability. What the
// engine adds is then its own work: the call, the currency, the key values, the
// savepoints. A walk is also set beside its statement kept open and stepped. After the
// run a summary gives both sides of each operation and their ratio beside the goal (at
// most 1.1x); with --benchmark_repetitions it takes the medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common_bench.h"

namespace bench::common {
namespace {

constexpr double kGoal = 1.1;
constexpr int kDeletes = 20000;  // fewer than the base holds

// Keeps each run's time per iteration (the median of repetitions where there are some).
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      Figure& f = figures_[run.run_name.function_name];
      if (f.median && !median) continue;
      f.median = median;
      f.time = run.GetAdjustedRealTime();
      f.cpu = run.GetAdjustedCPUTime();
    }
  }
  void summary(std::FILE* out) const {
    std::fprintf(out, "\n%-18s %11s %11s %7s %11s %7s %8s  goal %.1fx\n", "operation (common)",
                 "engine (us)", "sqlite (us)", "ratio", "held (us)", "ratio", "cpu", kGoal);
    for (const char* op : {"GetEqual", "GetNext", "GetNextDuplicates", "GetFirst", "StepNext",
                           "GetDirect", "Insert", "Update", "Delete"}) {
      auto e = figures_.find(std::string("engine/") + op);
      auto d = figures_.find(std::string("sqlite/") + op);
      if (e == figures_.end() || d == figures_.end()) continue;
      const double ratio = e->second.time / d->second.time;
      std::fprintf(out, "%-18s %11.3f %11.3f %6.2fx", op, e->second.time, d->second.time, ratio);
      bool met = ratio <= kGoal;
      auto h = figures_.find(std::string("held/") + op);
      if (h != figures_.end()) {
        const double held = e->second.time / h->second.time;
        std::fprintf(out, " %11.3f %6.2fx", h->second.time, held);
        met = met && held <= kGoal;
      } else {
        std::fprintf(out, " %11s %7s", "", "");
      }
      std::fprintf(out, " %7.2fx  %s\n", e->second.cpu / d->second.cpu, met ? "met" : "not met");
    }
    std::fprintf(out,
                 "sqlite: the same statements run afresh for each call; held: a walk's statement "
                 "kept open and stepped (its shared lock held throughout); cpu: engine over "
                 "sqlite in processor time, without the waits for the disk\n");
  }

 private:
  struct Figure {
    double time = 0, cpu = 0;
    bool median = false;
  };
  std::map<std::string, Figure> figures_;
};

}  // namespace
}  // namespace bench::common

int main(int argc, char** argv) {
  using namespace bench::common;
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond);
  };
  add("engine/GetEqual", BM_EngineGetEqual);
  add("sqlite/GetEqual", BM_DirectGetEqual);
  add("engine/GetNext", BM_EngineGetNext);
  add("sqlite/GetNext", BM_DirectGetNext);
  add("held/GetNext", BM_DirectGetNextHeld);
  add("engine/GetNextDuplicates", BM_EngineGetNextDuplicates);
  add("sqlite/GetNextDuplicates", BM_DirectGetNextDuplicates);
  add("held/GetNextDuplicates", BM_DirectGetNextDuplicatesHeld);
  add("engine/GetFirst", BM_EngineGetFirst);
  add("sqlite/GetFirst", BM_DirectGetFirst);
  add("engine/StepNext", BM_EngineStepNext);
  add("sqlite/StepNext", BM_DirectStepNext);
  add("held/StepNext", BM_DirectStepNextHeld);
  add("engine/GetDirect", BM_EngineGetDirect);
  add("sqlite/GetDirect", BM_DirectGetDirect);
  add("engine/Insert", BM_EngineInsert);
  add("sqlite/Insert", BM_DirectInsert);
  add("engine/Update", BM_EngineUpdate);
  add("sqlite/Update", BM_DirectUpdate);
  add("engine/Delete", BM_EngineDelete)->Iterations(kDeletes);
  add("sqlite/Delete", BM_DirectDelete)->Iterations(kDeletes);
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

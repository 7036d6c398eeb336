// import_bench: times whole PELRIX runs importing mail files into prepared hosts, beside
// two floors timed on identical copies of the same files in the same file system: the
// read-and-unlink floor (open, read, close, delete: what any importer pays) and the
// durable-batch floor (claim by rename, read, append to one file, fdatasync per batch of
// 250, delete, directory fsync: the least that posting each file once through a power
// loss needs). Each floor is taken once before and once after the import and the two
// averaged, so that the disk's moods weigh on both alike. Every run also gives the peak
// memory (max RSS) of the pelrix process. Prints each run's figures, then the medians
// of each base and number of files with the goals beside them.
//
// Usage: import_bench [--files LIST] [--bases LIST] [--runs R] [--dir D] [--cache C]
//                     [--pelrix PATH] [--prepare]
//   LIST comma-separated numbers: mail files per import (10000), base sizes in messages
//   (1000,1000000); R runs of each pair (3); hosts in temporary directories under D
//   (TMPDIR or /tmp; a tmpfs mount gives the figures on tmpfs); bases kept in C between
//   runs (none: built for each run of the program); PATH the pelrix binary (the one
//   built beside this program). --prepare makes one host of the first base and number of
//   files, prints its directory and leaves it, for profiling.
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/import_floors.h"
#include "bench/import_hosts.h"
#include "bench/mail_generator.h"
#include "bench/median.h"
#include "bench/pelrix_run.h"

namespace {

using bench::bench_fail;
using bench::median;
using bench::PelrixRun;
using bench::fs::path;

constexpr long kTmpfsMagic = 0x01021994;
constexpr int kMillionBase = 1000000;
constexpr double kDiskGoal = 1.2, kTmpfsGoal = 2.0, kMemoryGoalMb = 10.0;
constexpr int kMemoryGoalFiles = 200000;

std::vector<int> number_list(const char* text) {
  std::vector<int> numbers;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) numbers.push_back(std::atoi(item.c_str()));
  return numbers;
}

// A forked child's peak memory counts every page it shares with its parent until it
// execs, so pelrix is started from a small process forked before this one grows (its
// lists of thousands of mail files): the spawner, which runs each pelrix it is sent a
// directory for and sends back its figures.
struct Spawner {
  int requests = -1, replies = -1;
} spawner;

void start_spawner(const std::string& pelrix) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) bench_fail("cannot make a pipe");
  pid_t child = fork();
  if (child < 0) bench_fail("cannot fork");
  if (child == 0) {
    close(to_child[1]);
    close(from_child[0]);
    FILE* in = fdopen(to_child[0], "r");
    char line[4096];
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
      std::string dir = line;
      if (!dir.empty() && dir.back() == '\n') dir.pop_back();
      PelrixRun run = bench::run_pelrix(pelrix, dir);
      if (write(from_child[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) _exit(1);
    }
    _exit(0);
  }
  close(to_child[0]);
  close(from_child[1]);
  spawner = {to_child[1], from_child[0]};
}

// pelrix run in dir by the spawner.
PelrixRun spawned_run(const path& dir) {
  const std::string request = dir.string() + "\n";
  if (write(spawner.requests, request.data(), request.size()) !=
      static_cast<ssize_t>(request.size()))
    bench_fail("the spawner is gone");
  PelrixRun run{};
  if (read(spawner.replies, &run, sizeof run) != static_cast<ssize_t>(sizeof run))
    bench_fail("the spawner is gone");
  return run;
}

struct Figures {
  double import_ms, unlink_ms, durable_ms;  // per file
  double unlink_ratio, durable_ratio;       // import over each floor
  double peak_mb;
};

// A host of the base with files mail files in MHS/IN and in each of the floor directories.
path prepare_host(const path& root, const path& base, int files, const std::vector<path>& floors) {
  path host = bench::copy_host(root, base);
  const std::vector<std::string> names = bench::bench_forums();
  std::uint64_t bytes =
      bench::write_mail_files((host / "MHS" / "IN").string(), files, 1, names, 42);
  for (const path& dir : floors) {
    bench::fs::create_directories(host / dir);
    if (bytes == 0 || bench::write_mail_files((host / dir).string(), files, 1, names, 42) != bytes)
      bench_fail("cannot write mail files");
  }
  return host;
}

// One run: the floors on copies of the mail, the import, the floors again in the
// opposite order.
Figures measure(const path& root, const path& base, int base_count, int files) {
  const std::vector<path> floors = {"UNLINK1", "DURABLE1", "UNLINK2", "DURABLE2"};
  path host = prepare_host(root, base, files, floors);
  auto unlink = [&](int i) {
    ::sync();
    return bench::read_and_unlink_floor((host / floors[static_cast<std::size_t>(i)]).string());
  };
  auto durable = [&](int i) {
    ::sync();
    path dir = host / floors[static_cast<std::size_t>(i)];
    double s = bench::durable_batch_floor(dir.string(), (host / "FLOOR.LOG").string());
    bench::fs::remove(host / "FLOOR.LOG");
    return s;
  };
  double unlink_s = unlink(0), durable_s = durable(1);
  ::sync();
  PelrixRun run = spawned_run(host);
  durable_s = (durable_s + durable(3)) / 2;
  unlink_s = (unlink_s + unlink(2)) / 2;
  if (run.status == 90 || run.status == 80 || bench::fs::exists(host / "CATASTRO.TXT"))
    bench_fail("pelrix ended on a fatal error in " + host.string());
  if (run.status != (files & 0xFF))
    bench_fail("pelrix reported " + std::to_string(run.status) + " processed");
  if (!bench::fs::is_empty(host / "MHS" / "IN"))
    bench_fail("pelrix left mail files in " + host.string());
  if (bench::record_count(host / "GALMSG.DAT") != static_cast<std::uint32_t>(base_count + files))
    bench_fail("the message file does not hold every message");
  bench::fs::remove_all(host);
  double per_file = 1000.0 / files;
  return {run.seconds * per_file, unlink_s * per_file,     durable_s * per_file,
          run.seconds / unlink_s, run.seconds / durable_s, run.peak_mb};
}

bool on_tmpfs(const path& dir) {
  struct statfs st;
  return statfs(dir.c_str(), &st) == 0 && static_cast<long>(st.f_type) == kTmpfsMagic;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, also into a file
  std::vector<int> file_counts = {10000};
  std::vector<int> bases = {1000, kMillionBase};
  int runs = 3;
  const char* tmp = std::getenv("TMPDIR");
  path root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  path cache;
  std::string pelrix = PELRIX_PATH;
  bool prepare = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--prepare") {
      prepare = true;
      continue;
    }
    if (i + 1 == argc) bench_fail(option + " needs a value");
    const char* value = argv[++i];
    if (option == "--files") {
      file_counts = number_list(value);
    } else if (option == "--bases") {
      bases = number_list(value);
    } else if (option == "--runs") {
      runs = std::atoi(value);
    } else if (option == "--dir") {
      root = value;
    } else if (option == "--cache") {
      cache = value;
    } else if (option == "--pelrix") {
      pelrix = value;
    } else {
      bench_fail("unknown option " + option);
    }
  }
  if (runs <= 0 || bases.empty() || file_counts.empty() ||
      *std::min_element(file_counts.begin(), file_counts.end()) <= 0)
    bench_fail("--files, --runs and --bases need positive values");
  if (access(pelrix.c_str(), X_OK) != 0) bench_fail("no pelrix binary at " + pelrix);
  pelrix = bench::fs::absolute(pelrix).string();  // it runs in each host's directory
  if (!cache.empty()) bench::fs::create_directories(cache);
  const bool tmpfs = on_tmpfs(root);
  std::printf("hosts under %s (%s)%s\n", root.c_str(), tmpfs ? "tmpfs" : "not tmpfs",
              cache.empty() ? "" : (", bases kept in " + cache.string()).c_str());

  // pelrix's figures: the bench's own lists of mail files are not in its peak memory.
  if (!prepare) start_spawner(pelrix);

  if (prepare) {
    bool built = false;
    path base = bench::base_of(root, cache, bases[0], &built);
    path host = prepare_host(root, base, file_counts[0], {});
    if (built && cache.empty()) bench::fs::remove_all(base);
    std::printf("%s\n", host.c_str());
    return 0;
  }

  std::map<std::pair<int, int>, Figures> medians;
  for (int base_count : bases) {
    bool built = false;
    path base = bench::base_of(root, cache, base_count, &built);
    for (int files : file_counts) {
      std::vector<Figures> all;
      for (int r = 0; r < runs; ++r) {
        Figures f = measure(root, base, base_count, files);
        std::printf(
            "  base %d, %d files, run %d: import %.4f ms/file, read-and-unlink %.4f, durable "
            "batch %.4f; ratios %.2f and %.2f; peak %.1f MB\n",
            base_count, files, r + 1, f.import_ms, f.unlink_ms, f.durable_ms, f.unlink_ratio,
            f.durable_ratio, f.peak_mb);
        all.push_back(f);
      }
      auto med = [&](double Figures::*m) {
        std::vector<double> v;
        for (const Figures& f : all) v.push_back(f.*m);
        return median(v);
      };
      medians[{base_count, files}] = {med(&Figures::import_ms),     med(&Figures::unlink_ms),
                                      med(&Figures::durable_ms),    med(&Figures::unlink_ratio),
                                      med(&Figures::durable_ratio), med(&Figures::peak_mb)};
    }
    if (built && cache.empty()) bench::fs::remove_all(base);
  }

  const double goal = tmpfs ? kTmpfsGoal : kDiskGoal;
  std::printf("\nMedians of %d runs, %s (ms per file; ratios are medians of each run's ratio):\n",
              runs, tmpfs ? "tmpfs" : "disk");
  std::printf("%9s %7s %9s %10s %9s %8s %8s %8s\n", "base", "files", "import", "rd+unlink",
              "durable", "/unlink", "/durable", "peak MB");
  for (const auto& [key, f] : medians) {
    std::printf("%9d %7d %9.4f %10.4f %9.4f %7.2fx %7.2fx %8.1f\n", key.first, key.second,
                f.import_ms, f.unlink_ms, f.durable_ms, f.unlink_ratio, f.durable_ratio, f.peak_mb);
  }
  std::printf(
      "Goals: import at most %.1fx the read-and-unlink floor at a base of %d (%s); peak "
      "memory at most %.0f MB at %d files, flat in the number of files.\n",
      goal, kMillionBase, tmpfs ? "tmpfs" : "disk", kMemoryGoalMb, kMemoryGoalFiles);
  for (const auto& [key, f] : medians) {
    if (key.first == kMillionBase)
      std::printf("  base %d, %d files: %.2fx the floor, goal %.1fx: %s\n", key.first, key.second,
                  f.unlink_ratio, goal, f.unlink_ratio <= goal ? "met" : "not met");
    if (key.second == kMemoryGoalFiles)
      std::printf("  base %d, %d files: peak %.1f MB, goal %.0f MB: %s\n", key.first, key.second,
                  f.peak_mb, kMemoryGoalMb, f.peak_mb <= kMemoryGoalMb ? "met" : "not met");
  }
  return 0;
}

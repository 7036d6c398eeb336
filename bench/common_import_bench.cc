// common_import_bench: times whole PELRIX runs importing the same mail files into two
// hosts that differ only in the layout of their three host files: recman's own
// (GALMSG.DAT ...) and the common SQLite layout (GALMSG.db ... and no .DAT), each with a
// base of the same messages, made through the engine's Create in that layout. The base's
// messages are as long as pelrix posts them (the fixed part, the 16,384 bytes of text
// room, the text), which recman's own layout stores without their zeros and the common
// layout stores whole (about 16.6 KB each). Each run imports into both, in turn first,
// and gives the ratio of the two times; the medians follow, with the goal beside them.
//
// Usage: common_import_bench [--base N] [--files N] [--runs R] [--dir D] [--pelrix PATH]
//   N messages in the base (1000), N mail files per import (1000), R runs (5), hosts in
//   temporary directories under D (TMPDIR or /tmp), PATH the pelrix binary (the one built
//   beside this program).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/format_floor.h"
#include "bench/import_hosts.h"
#include "bench/mail_generator.h"
#include "bench/median.h"
#include "bench/pelrix_run.h"

namespace {

using bench::bench_fail;
using bench::fs::path;

constexpr double kGoal = 1.2;

// Runs pelrix in dir and checks that it processed every one of its files mail files and
// ended on no fatal error; the seconds it took.
double run_pelrix(const std::string& pelrix, const path& dir, int files) {
  const bench::PelrixRun run = bench::run_pelrix(pelrix, dir.string());
  if (bench::fs::exists(dir / "CATASTRO.TXT"))
    bench_fail("pelrix ended on a fatal error in " + dir.string());
  if (run.status != (files & 0xFF))
    bench_fail("pelrix reported " + std::to_string(run.status) + " processed in " + dir.string());
  return run.seconds;
}

// One import into a working copy of base: the milliseconds per mail file; the mail files'
// mean size goes to mean_bytes.
double import_into(const std::string& pelrix, const path& root, const path& base, int count,
                   int files, std::size_t* mean_bytes) {
  const path host = bench::copy_host(root, base);
  const std::uint64_t bytes =
      bench::write_mail_files((host / "MHS" / "IN").string(), files, 1, bench::bench_forums(), 42);
  if (bytes == 0) bench_fail("cannot write mail files");
  *mean_bytes = static_cast<std::size_t>(bytes / static_cast<std::uint64_t>(files));
  ::sync();
  const double seconds = run_pelrix(pelrix, host, files);
  if (!bench::fs::is_empty(host / "MHS" / "IN"))
    bench_fail("pelrix left mail files in " + host.string());
  if (bench::record_count(host / "GALMSG.DAT") != static_cast<std::uint32_t>(count + files))
    bench_fail("the message file of " + host.string() + " does not hold every message");
  bench::fs::remove_all(host);
  return seconds * 1000.0 / files;
}

int positive(const char* text, const std::string& option) {
  const int n = std::atoi(text);
  if (n <= 0) bench_fail(option + " needs a positive number");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int count = 1000, files = 1000, runs = 5;
  const char* tmp = std::getenv("TMPDIR");
  path root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string pelrix = PELRIX_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 == argc) bench_fail(option + " needs a value");
    const char* value = argv[++i];
    if (option == "--base") {
      count = positive(value, option);
    } else if (option == "--files") {
      files = positive(value, option);
    } else if (option == "--runs") {
      runs = positive(value, option);
    } else if (option == "--dir") {
      root = value;
    } else if (option == "--pelrix") {
      pelrix = value;
    } else {
      bench_fail("unknown option " + option);
    }
  }
  if (access(pelrix.c_str(), X_OK) != 0) bench_fail("no pelrix binary at " + pelrix);

  const path own = bench::layout_base(root, count, recman::FileLayout::kOwn);
  const path common = bench::layout_base(root, count, recman::FileLayout::kCommon);
  // The floor's bases hold as many messages as the hosts', with as much text: five lines of
  // 66 bytes.
  const bench::FormatFloor format_floor(root, count, 5 * 66);
  std::vector<double> own_ms, common_ms, ratios, gaps, floor_gaps, floor_ratios;
  for (int r = 0; r < runs; ++r) {
    // Each layout goes first in every other run, so that the disk's moods weigh on both.
    double o, c;
    std::size_t text = 0;  // the mail files' mean size
    if (r % 2 == 0) {
      o = import_into(pelrix, root, own, count, files, &text);
      c = import_into(pelrix, root, common, count, files, &text);
    } else {
      c = import_into(pelrix, root, common, count, files, &text);
      o = import_into(pelrix, root, own, count, files, &text);
    }
    // The anchor: what the common layout's bytes alone cost SQLite, as many rows as files.
    const bench::FloorTimes floor = format_floor.time(files, text, r % 2 == 0);
    const double floor_gap = floor.whole_ms - floor.packed_ms;
    own_ms.push_back(o);
    common_ms.push_back(c);
    ratios.push_back(c / o);
    gaps.push_back(c - o);
    floor_gaps.push_back(floor_gap);
    floor_ratios.push_back((o + floor_gap) / o);
    std::printf(
        "  base %d, %d files, run %d: recman layout %.4f ms/file, common layout %.4f; "
        "ratio %.2f\n"
        "    format floor (SQLite alone, %d rows, %d a transaction): whole %.4f ms/row, "
        "without the zeros %.4f; difference %.4f ms against the import's %.4f\n",
        count, files, r + 1, o, c, c / o, files, 250, floor.whole_ms, floor.packed_ms, floor_gap,
        c - o);
  }
  bench::fs::remove_all(own);
  bench::fs::remove_all(common);
  const double ratio = bench::median(ratios);
  std::printf(
      "\nMedians of %d runs, base %d, %d files: recman layout %.4f ms/file, common layout "
      "%.4f ms/file; common / recman %.2fx (median of each run's ratio), goal %.1fx: %s\n",
      runs, count, files, bench::median(own_ms), bench::median(common_ms), ratio, kGoal,
      ratio <= kGoal ? "met" : "not met");
  std::printf(
      "Format floor: storing each message whole costs SQLite alone %.4f ms a row more than "
      "without its zeros; the import into the common layout costs %.4f ms a file more. The "
      "recman host's time plus the floor's difference is %.2fx the recman host's (medians).\n",
      bench::median(floor_gaps), bench::median(gaps), bench::median(floor_ratios));
  return 0;
}

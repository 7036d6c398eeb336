// common_hold_bench: how long each of pelrix's batches keeps the write lock on GALMSG.db
// of a host whose files are in the common SQLite layout, at several base sizes. While a
// rollback-journal transaction holds the write lock on a file it keeps GALMSG.db-journal
// beside it, made at the batch's first write and removed at its commit; the benchmark
// watches the directory with inotify and takes each journal's life as that batch's hold.
// Its anchor, timed in the same run on the same file: one transaction through SQLite
// directly (BEGIN IMMEDIATE to COMMIT) that inserts as many records of the same bytes as
// the median batch posted, taken out again afterwards.
//
// Usage: common_hold_bench [--bases LIST] [--files F] [--runs R] [--text T] [--dir D]
//                          [--pelrix PATH]
//   LIST comma-separated base sizes in messages (100000); F mail files per run (2000);
//   R runs per base (3); T bytes of text in each message of the base (a few lines); the
//   host under D (TMPDIR or /tmp), removed at the end.
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/import_hosts.h"
#include "bench/mail_generator.h"
#include "bench/median.h"

namespace {

using bench::bench_fail;
using bench::fs::path;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Runs pelrix in dir (no keyboard, output thrown away) on its files mail files and returns the life
// of each GALMSG.db-journal made meanwhile, in milliseconds.
std::vector<double> journal_lives(const std::string& pelrix, const path& dir, int files) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_DELETE) < 0)
    bench_fail("cannot watch " + dir.string());
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) bench_fail("cannot fork");
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout) ||
        !std::freopen("/dev/null", "w", stderr))
      _exit(126);
    execl(pelrix.c_str(), "pelrix", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<double> lives;
  Clock::time_point made{};
  bool open = false, done = false;
  int status = 0;
  alignas(inotify_event) char buffer[16384];
  while (true) {
    pollfd p{watch, POLLIN, 0};
    poll(&p, 1, 5);
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      const Clock::time_point now = Clock::now();
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->len > 0 && std::strcmp(e->name, "GALMSG.db-journal") == 0) {
          if (e->mask & IN_CREATE) {
            made = now;
            open = true;
          } else if ((e->mask & IN_DELETE) && open) {
            lives.push_back(std::chrono::duration<double, std::milli>(now - made).count());
            open = false;
          }
        }
        at += sizeof(inotify_event) + e->len;
      }
    }
    if (done) break;
    if (waitpid(child, &status, WNOHANG) == child) done = true;  // one more read of events
  }
  close(watch);
  // pelrix exits with the low 8 bits of the number it processed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != (files & 0xFF) ||
      bench::fs::exists(dir / "CATASTRO.TXT") || !bench::fs::is_empty(dir / "MHS" / "IN"))
    bench_fail("pelrix did not post every mail file in " + dir.string());
  return lives;
}

void exec_sql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    bench_fail("SQLite: " + std::string(error ? error : "?") + " in " + sql);
}

// The anchor: BEGIN IMMEDIATE to COMMIT of count records copied from the last ones (the
// integer key columns moved past every value in use), in milliseconds; then removed.
double sqlite_insert_ms(const path& db_path, int count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK)
    bench_fail("cannot open " + db_path.string());
  std::string columns = "data", values = "data";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA table_info(data_t)", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    if (name.rfind("key_", 0) != 0) continue;
    columns += "," + name;
    values += "," + (type.rfind("INTEGER", 0) == 0 ? name + "+100000000" : name);
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT max(id) FROM data_t", -1, &st, nullptr);
  sqlite3_step(st);
  const long long top = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  const std::string from = std::to_string(top - count);
  const Clock::time_point start = Clock::now();
  exec_sql(db, "BEGIN IMMEDIATE");
  exec_sql(db, "INSERT INTO data_t(" + columns + ") SELECT " + values + " FROM data_t WHERE id > " +
                   from + " ORDER BY id");
  exec_sql(db, "COMMIT");
  const double ms = ms_since(start);
  exec_sql(db, "DELETE FROM data_t WHERE id > " + std::to_string(top));
  sqlite3_close(db);
  return ms;
}

std::vector<int> number_list(const char* text) {
  std::vector<int> numbers;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) numbers.push_back(std::atoi(item.c_str()));
  return numbers;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> bases = {100000};
  int files = 2000, runs = 3;
  std::size_t text_bytes = 0;
  const char* tmp = std::getenv("TMPDIR");
  path root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string pelrix = PELRIX_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--bases")
      bases = number_list(value);
    else if (option == "--files")
      files = std::atoi(value);
    else if (option == "--runs")
      runs = std::atoi(value);
    else if (option == "--text")
      text_bytes = std::strtoul(value, nullptr, 10);
    else if (option == "--dir")
      root = value;
    else if (option == "--pelrix")
      pelrix = value;
    else
      bench_fail("unknown option " + option);
  }
  const std::vector<std::string> forums = bench::bench_forums();
  std::printf("%10s %4s %8s %12s %12s %12s %14s\n", "base", "run", "batches", "hold median",
              "hold max", "hold total", "SQLite anchor");
  for (int base : bases) {
    const Clock::time_point built = Clock::now();
    const path host = bench::common_base(root, base, text_bytes);
    std::printf("base of %d messages built in %.1f s, GALMSG.db %.1f MB\n", base,
                ms_since(built) / 1000,
                static_cast<double>(bench::fs::file_size(host / "GALMSG.db")) / 1e6);
    std::vector<double> medians, maxima, anchors;
    for (int run = 1; run <= runs; ++run) {
      if (bench::write_mail_files((host / "MHS" / "IN").string(), files,
                                  static_cast<std::uint32_t>(run) * 0x100000u, forums,
                                  static_cast<std::uint32_t>(run)) == 0)
        bench_fail("cannot write the mail files");
      std::vector<double> lives = journal_lives(pelrix, host, files);
      if (lives.empty()) bench_fail("no GALMSG.db-journal was seen");
      double total = 0;
      for (double l : lives) total += l;
      const int per_batch =
          (files + static_cast<int>(lives.size()) - 1) / static_cast<int>(lives.size());
      const double anchor = sqlite_insert_ms(host / "GALMSG.db", per_batch);
      medians.push_back(bench::median(lives));
      maxima.push_back(*std::max_element(lives.begin(), lives.end()));
      anchors.push_back(anchor);
      std::printf("%10d %4d %8zu %9.2f ms %9.2f ms %9.1f ms %11.2f ms (%d records)\n", base, run,
                  lives.size(), medians.back(), maxima.back(), total, anchor, per_batch);
      std::fflush(stdout);
    }
    std::printf(
        "%10d  median of %d runs: hold per batch %.2f ms (max %.2f ms), SQLite anchor "
        "%.2f ms, ratio %.2f\n",
        base, runs, bench::median(medians), bench::median(maxima), bench::median(anchors),
        bench::median(medians) / bench::median(anchors));
    bench::fs::remove_all(host);
  }
  return 0;
}

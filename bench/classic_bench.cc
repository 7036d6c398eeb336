// classic_bench: the classic reader's pass over a file (every record parsed, its tail
// joined, nothing written) beside reading the same file's bytes in the same run, and
// recman convert in records per second beside inserting the same records into SQLite
// directly (a table and a unique index, one transaction, the same synchronous=FULL).
// Two files, made with the test writer: 5.x with 4096-byte pages, FIXED records of 100
// bytes with one unique key (a 4-byte id), and VARIABLE records of 20 fixed bytes and a
// tail of 0 to 1,000 bytes (about 500 on average) over several pages.
// Usage: classic_bench [--fixed N] [--variable N] [--runs R] [--dir D]
//   N records (1000000 fixed, 100000 variable); R runs (5); files in a temporary directory
//   under D (TMPDIR or /tmp). Prints each run and the medians.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/median.h"
#include "recman/classic/reader.h"
#include "recman/classic/source.h"
#include "testsupport/classic_writer.h"
#include "testsupport/file_bytes.h"
#include "tools/commands.h"

namespace {

namespace fs = std::filesystem;
namespace tc = testsupport::classic;
namespace classic = recman::classic;
using Clock = std::chrono::steady_clock;
using bench::median;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "classic_bench: %s\n", message.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string make_file(bool variable, std::uint32_t count) {
  tc::FileSpec s;
  s.version = 5;
  s.page_size = 4096;
  s.record_length = variable ? 20 : 100;
  s.variable = variable;
  s.keys = {{{{0, 4, 0x0100, 14, 0, -1}}}};
  s.records.reserve(count);
  for (std::uint32_t id = 0; id < count; ++id) {
    std::string r(s.record_length, '\0');
    tc::put_le32(r, 0, id);
    for (std::size_t i = 4; i < r.size(); ++i) r[i] = static_cast<char>(id * 7 + i);
    if (variable)
      for (std::uint32_t j = 0, n = (id * 2654435761u) % 1001; j < n; ++j)
        r += static_cast<char>('a' + (id + j) % 26);
    s.records.push_back(std::move(r));
  }
  return tc::write_classic(s);
}

// The floor: the file's bytes read in pieces the size of the reader's scan window.
double read_bytes(const fs::path& path, std::uint64_t* checksum) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open " + path.string());
  std::vector<char> buffer(256 * 1024);
  std::uint64_t sum = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
    for (ssize_t i = 0; i < n; i += 512)
      sum += static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
  ::close(fd);
  *checksum = sum;
  return seconds_since(start);
}

double read_records(const fs::path& path, std::uint64_t* records, std::uint64_t* bytes) {
  auto start = Clock::now();
  classic::FileSource source;
  std::string why;
  if (source.open(path.string(), &why)) fail(path.string() + ": " + why);
  classic::Faults faults;
  classic::Reader reader(source, faults);
  std::uint64_t n = 0, total = 0;
  if (!reader.open() || !reader.records([&](const classic::Record& r) {
        ++n;
        total += r.size + r.data[r.size - 1];
        return true;
      }))
    fail(path.string() + ": " + faults.first().text);
  *records = n;
  *bytes = total;
  return seconds_since(start);
}

double convert(const fs::path& from, const fs::path& to) {
  auto start = Clock::now();
  std::string error;
  std::FILE* devnull = std::fopen("/dev/null", "w");
  bool ok =
      recman_tools::convert_command(from.string(), to.string(), recman_tools::TargetLayout::kRecman,
                                    true, devnull, devnull, error);
  std::fclose(devnull);
  if (!ok) fail(error);
  return seconds_since(start);
}

// The anchor of convert: the same records, read by the classic reader, into an SQLite
// table with a unique index on the key, in one transaction.
double direct(const fs::path& from, const fs::path& to) {
  auto start = Clock::now();
  fs::remove(to);
  sqlite3* db = nullptr;
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  };
  if (sqlite3_open(to.c_str(), &db) != SQLITE_OK) fail("sqlite3_open");
  exec(
      "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;"
      "CREATE TABLE record(position INTEGER PRIMARY KEY, data BLOB);"
      "CREATE TABLE key_0(entry BLOB PRIMARY KEY, position INTEGER) WITHOUT ROWID; BEGIN");
  sqlite3_stmt *rec = nullptr, *key = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO record(data) VALUES(?1)", -1, &rec, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO key_0 VALUES(?1, ?2)", -1, &key, nullptr);
  classic::FileSource source;
  std::string why;
  if (source.open(from.string(), &why)) fail(why);
  classic::Faults faults;
  classic::Reader reader(source, faults);
  bool ok = reader.open() && reader.records([&](const classic::Record& r) {
    sqlite3_bind_blob(rec, 1, r.data, static_cast<int>(r.size), SQLITE_STATIC);
    if (sqlite3_step(rec) != SQLITE_DONE) return false;
    sqlite3_reset(rec);
    std::uint8_t id[4] = {r.data[3], r.data[2], r.data[1], r.data[0]};  // big-endian
    sqlite3_bind_blob(key, 1, id, 4, SQLITE_STATIC);
    sqlite3_bind_int64(key, 2, sqlite3_last_insert_rowid(db));
    if (sqlite3_step(key) != SQLITE_DONE) return false;
    sqlite3_reset(key);
    return true;
  });
  if (!ok) fail("direct insert failed");
  sqlite3_finalize(rec);
  sqlite3_finalize(key);
  exec("COMMIT");
  sqlite3_close(db);
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t fixed_count = 1000000, variable_count = 100000;
  int runs = 5;
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--fixed")
      fixed_count = static_cast<std::uint32_t>(std::atol(argv[i + 1]));
    else if (a == "--variable")
      variable_count = static_cast<std::uint32_t>(std::atol(argv[i + 1]));
    else if (a == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (a == "--dir")
      base = argv[i + 1];
    else
      fail("unknown option " + a);
  }
  std::string pattern = (base / "classic_bench_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("cannot make a directory under " + base.string());
  const fs::path dir = pattern;
  const struct {
    const char* name;
    bool variable;
    std::uint32_t count;
  } kFiles[] = {{"fixed", false, fixed_count}, {"variable", true, variable_count}};
  for (const auto& f : kFiles) {
    const fs::path path = dir / (std::string(f.name) + ".DAT");
    if (!testsupport::write_file(path, make_file(f.variable, f.count))) fail("cannot write");
    std::uint64_t sum = 0, records = 0, bytes = 0;
    read_bytes(path, &sum);  // into the page cache first
    std::vector<double> floor, pass, conv, anchor;
    std::printf("%s: %u records, %.1f MB\n", f.name, f.count,
                static_cast<double>(fs::file_size(path)) / 1e6);
    for (int run = 0; run < runs; ++run) {
      floor.push_back(read_bytes(path, &sum));
      pass.push_back(read_records(path, &records, &bytes));
      if (records != f.count) fail("records read: " + std::to_string(records));
      conv.push_back(convert(path, dir / "converted.rcm"));
      anchor.push_back(direct(path, dir / "direct.db"));
      std::printf(
          "  run %d: bytes %.1f ms, reader %.1f ms (%.2fx); convert %.0f records/s, "
          "SQLite directly %.0f records/s (%.2fx)\n",
          run + 1, floor.back() * 1e3, pass.back() * 1e3, pass.back() / floor.back(),
          f.count / conv.back(), f.count / anchor.back(), conv.back() / anchor.back());
    }
    std::printf(
        "  median: bytes %.1f ms, reader %.1f ms (%.2fx the bytes); convert %.0f "
        "records/s, SQLite directly %.0f records/s (convert takes %.2fx)\n",
        median(floor) * 1e3, median(pass) * 1e3, median(pass) / median(floor),
        f.count / median(conv), f.count / median(anchor), median(conv) / median(anchor));
    fs::remove(path);
  }
  fs::remove_all(dir);
  return 0;
}

// import_bench: times whole PELRIX runs importing mail files into prepared hosts, beside
// the floor that any importer pays: opening, reading, closing and deleting the same files
// (identical copies, in the same directory tree), both synced to disk first as a real
// inbound directory is. The floor is taken just before and just after the import and the
// two averaged, so that the disk's moods weigh on both alike. Prints the milliseconds per
// file and the ratio for each run, then the medians per base, and each base's cost per
// file against the almost empty one.
// Usage: import_bench [--files N] [--runs R] [--bases LIST] [--dir D] [--pelrix PATH]
//   N mail files per import (10000); R runs per base (5); LIST the base sizes in messages,
//   comma-separated (20,100000,1000000; 20 is one message per forum, an almost empty
//   base); hosts in temporary directories under D (TMPDIR or /tmp); PATH the pelrix
//   binary (the one built beside this program).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/mail_generator.h"
#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kForums = 20;
constexpr int kBaseTransaction = 50000;  // messages per transaction while building a base

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "import_bench: %s\n", message.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void write_text(const fs::path& path, const std::string& text) {
  if (!testsupport::write_file(path, text)) fail("cannot write " + path.string());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One record-manager file opened through the engine.
struct EngineFile {
  explicit EngineFile(recman::Engine& e) : engine(e) {}

  recman::Engine& engine;
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::string name;

  void check(std::int16_t status, const char* what) const {
    if (status != recman::kSuccess)
      fail(std::string(what) + " " + name + ": " + recman::status_text(status));
  }

  // Opens the file in the given mode (0 normal, -2 read-only).
  void open(const std::string& path, std::int8_t mode = 0) {
    name = path;
    std::vector<char> key(path.begin(), path.end());
    key.resize(256, '\0');
    std::uint16_t length = 0;
    check(engine.call(recman::kOpen, position, nullptr, &length, key.data(), mode), "open");
  }

  void insert(std::uint8_t* record, int length) {
    auto data_length = static_cast<std::uint16_t>(length);
    std::uint8_t key[256];
    check(engine.call(recman::kInsert, position, record, &data_length, key, 0), "insert into");
  }

  void transaction(int operation) {
    std::uint16_t zero = 0;
    check(engine.call(operation, position, nullptr, &zero, nullptr, 0, 0), "transaction on");
  }

  std::uint32_t record_count() {
    std::uint8_t stat[665] = {};
    std::uint8_t key[256] = {};
    std::uint16_t length = sizeof stat;
    check(engine.call(recman::kStat, position, stat, &length, key, 0), "stat");
    return host::get_le32(stat, 6);
  }

  void close() {
    std::uint16_t length = 0;
    check(engine.call(recman::kClose, position, nullptr, &length, nullptr, 0, 0), "close");
  }
};

std::vector<std::string> forums() {
  std::vector<std::string> names = {"/GENERAL", "/SYSOPS"};
  for (int i = 1; i <= kForums - 2; ++i) names.push_back("/FORUM" + std::to_string(i));
  return names;
}

fs::path make_directory(const fs::path& root, const std::string& prefix) {
  std::string templ = (root / (prefix + "XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) fail("cannot make a directory under " + root.string());
  return templ;
}

// The host files of a base of count messages (at least one per forum, so that every
// generated mail file finds its destination) and the option files, in a new directory.
fs::path make_base(const fs::path& root, int count) {
  fs::path dir = make_directory(root, "pelrix-base-");
  write_text(dir / "GALMS.MSG",
             "Gateway name\r\nGTWNME {MHSGATE}\r\nInbound mail\r\nINMSG {MHS\\IN}\r\n");
  write_text(dir / "BBSMAJOR.MSG", "Largest mail file\r\nOUTBSZ {bytes 32000}\r\n");

  const std::vector<std::string> names = forums();
  recman::Engine engine;
  if (std::int16_t status = testsupport::create_host_files(engine, dir.string()); status != 0)
    fail("cannot create the host files in " + dir.string() + ": " + recman::status_text(status));
  EngineFile variables(engine), gateway(engine), messages(engine);
  variables.open((dir / "BBSVBL.DAT").string());
  gateway.open((dir / "GALMHS.DAT").string());
  messages.open((dir / "GALMSG.DAT").string());

  std::vector<std::uint8_t> record(host::kVariablesLength, 0);
  std::memcpy(record.data(), "key", 3);
  host::put_le32(record.data(), host::kVblLastMessage, static_cast<std::uint32_t>(count));
  host::put_le16(record.data(), host::kVblMessageCount, static_cast<std::uint16_t>(count));
  variables.insert(record.data(), host::kVariablesLength);

  Clock::time_point start = Clock::now();
  std::string text;
  for (int i = 0; i < 5; ++i)
    text += "An older message of the base, kept by the host as it was written.\r";
  for (int n = 1; n <= count; ++n) {
    if (n % kBaseTransaction == 1) messages.transaction(recman::kBeginTransaction);
    std::vector<std::uint8_t> message(host::kMsgText + text.size() + 1, 0);
    host::put_le32(message.data(), host::kMsgNumber, static_cast<std::uint32_t>(n));
    std::snprintf(host::text_at(message.data(), host::kMsgToUser), 30, "** ALL **");
    std::snprintf(host::text_at(message.data(), host::kMsgFromUser), 30, "USER %d", n % 997);
    std::snprintf(host::text_at(message.data(), host::kMsgDestination), 30, "%s",
                  names[static_cast<std::size_t>(n) % names.size()].c_str());
    std::snprintf(host::text_at(message.data(), host::kMsgSubject), 30, "Message %d", n);
    host::put_le16(message.data(), host::kMsgWord208, 0x0200);
    std::memcpy(message.data() + host::kMsgText, text.data(), text.size());
    messages.insert(message.data(), static_cast<int>(message.size()));
    if (n % kBaseTransaction == 0 || n == count) messages.transaction(recman::kEndTransaction);
  }
  messages.close();
  gateway.close();
  variables.close();
  std::printf("base of %d messages built in %.1f s, GALMSG.DAT %.1f MB\n", count,
              seconds_since(start), static_cast<double>(fs::file_size(dir / "GALMSG.DAT")) / 1e6);
  return dir;
}

// A working host: a copy of the base's files and an empty inbound directory.
fs::path copy_host(const fs::path& root, const fs::path& base) {
  fs::path dir = make_directory(root, "pelrix-bench-");
  for (const fs::directory_entry& e : fs::directory_iterator(base))
    fs::copy_file(e.path(), dir / e.path().filename());
  fs::create_directories(dir / "MHS" / "IN");
  return dir;
}

// Reads every file of dir to its end and deletes it, as an importer must at the least.
double read_and_delete(const fs::path& dir) {
  Clock::time_point start = Clock::now();
  std::vector<char> buffer(65536);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    int fd = open(entry.path().c_str(), O_RDONLY);
    if (fd < 0) fail("cannot open " + entry.path().string());
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
    if (unlink(entry.path().c_str()) != 0) fail("cannot delete " + entry.path().string());
  }
  return seconds_since(start);
}

// Runs pelrix in dir with its output thrown away and a keyboard on which no key is ever
// pressed; returns the time it took and its exit status.
double run_pelrix(const std::string& pelrix, const fs::path& dir, int& status) {
  int keyboard[2];
  if (pipe(keyboard) != 0) fail("cannot make a pipe");
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child < 0) fail("cannot fork");
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(keyboard[0], 0);
    dup2(null, 1);
    close(keyboard[1]);
    execl(pelrix.c_str(), "pelrix", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keyboard[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  double elapsed = seconds_since(start);
  close(keyboard[1]);
  if (!WIFEXITED(wait_status)) fail("pelrix did not exit normally");
  status = WEXITSTATUS(wait_status);
  return elapsed;
}

struct Figures {
  double import_ms, floor_ms;  // per file
  double ratio;
};

// One run: the floor on a copy of the mail, the import of another, the floor again on a
// third.
Figures measure(const std::string& pelrix, const fs::path& root, const fs::path& base,
                int base_count, int files) {
  const std::vector<std::string> names = forums();
  fs::path host = copy_host(root, base);
  fs::path inbound = host / "MHS" / "IN";
  fs::path floor_dirs[2] = {host / "FLOOR1", host / "FLOOR2"};
  std::uint64_t bytes = bench::write_mail_files(inbound.string(), files, 1, names, 42);
  for (const fs::path& dir : floor_dirs) {
    fs::create_directories(dir);
    if (bytes == 0 || bench::write_mail_files(dir.string(), files, 1, names, 42) != bytes)
      fail("cannot write mail files");
  }

  ::sync();
  double floor = read_and_delete(floor_dirs[0]);
  ::sync();
  int status = 0;
  double import = run_pelrix(pelrix, host, status);
  ::sync();
  floor = (floor + read_and_delete(floor_dirs[1])) / 2;
  for (const fs::path& dir : floor_dirs) fs::remove(dir);
  if (status == 90 || status == 80 || fs::exists(host / "CATASTRO.TXT"))
    fail("pelrix ended on a fatal error in " + host.string());
  if (status != (files & 0xFF)) fail("pelrix reported " + std::to_string(status) + " processed");
  if (!fs::is_empty(inbound)) fail("pelrix left mail files in " + inbound.string());

  recman::Engine engine;
  EngineFile messages(engine);
  messages.open((host / "GALMSG.DAT").string(), -2);
  if (messages.record_count() != static_cast<std::uint32_t>(base_count + files))
    fail("the message file does not hold every message");
  messages.close();
  fs::remove_all(host);
  return {import * 1000.0 / files, floor * 1000.0 / files, import / floor};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, also into a file
  int files = 10000;
  int runs = 5;
  std::vector<int> bases = {kForums, 100000, 1000000};
  const char* tmp = std::getenv("TMPDIR");
  fs::path root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string pelrix = PELRIX_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--files") {
      files = std::atoi(argv[i + 1]);
    } else if (option == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (option == "--bases") {
      bases.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');)
        bases.push_back(std::atoi(item.c_str()));
    } else if (option == "--dir") {
      root = argv[i + 1];
    } else if (option == "--pelrix") {
      pelrix = argv[i + 1];
    } else {
      fail("unknown option " + option);
    }
  }
  if (files <= 0 || runs <= 0 || bases.empty()) fail("--files, --runs and --bases need values");
  for (int& b : bases) {
    if (b < kForums) b = kForums;
  }
  if (access(pelrix.c_str(), X_OK) != 0) fail("no pelrix binary at " + pelrix);

  std::map<int, Figures> medians;  // each figure the median of the runs' figures
  for (int base_count : bases) {
    fs::path base = make_base(root, base_count);
    std::vector<double> import, floor, ratio;
    for (int r = 0; r < runs; ++r) {
      Figures f = measure(pelrix, root, base, base_count, files);
      std::printf(
          "  base %d, run %d: import %.3f ms per file, floor %.3f ms per file, ratio %.2f\n",
          base_count, r + 1, f.import_ms, f.floor_ms, f.ratio);
      import.push_back(f.import_ms);
      floor.push_back(f.floor_ms);
      ratio.push_back(f.ratio);
    }
    fs::remove_all(base);
    medians[base_count] = {median(import), median(floor), median(ratio)};
    std::printf(
        "base of %d messages, %d files, medians of %d runs: import %.3f ms per file, floor "
        "%.3f ms per file, ratio %.2f\n",
        base_count, files, runs, median(import), median(floor), median(ratio));
  }

  std::printf(
      "\nSummary (medians; goals: ratio at most 2 at 1,000,000 messages, and the cost per "
      "file at 1,000,000 at most 1.3 times that of the almost empty base):\n");
  const Figures* empty = medians.count(kForums) ? &medians[kForums] : nullptr;
  for (const auto& [count, f] : medians) {
    std::printf("  %8d messages: import %.3f ms per file, floor %.3f ms, ratio %.2f", count,
                f.import_ms, f.floor_ms, f.ratio);
    if (empty != nullptr && count != kForums)
      std::printf(", %.2f times the almost empty base", f.import_ms / empty->import_ms);
    std::printf("\n");
  }
  return 0;
}

// import_bench: times a whole PELRIX run importing mail files into a prepared host, beside
// the time to read and delete the same files (the floor any importer pays), and prints
// both with their ratio. Two runs: into a base of 100,000 messages and into an empty base.
// Usage: import_bench [--files N] [--base M] [--dir D] [--pelrix PATH]
//   N mail files (10000) into M messages (100000); hosts in temporary directories under
//   D (TMPDIR or /tmp); PATH is the pelrix binary (the one built beside this program).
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
  for (int i = 1; i <= 18; ++i) names.push_back("/FORUM" + std::to_string(i));
  return names;
}

// A host directory with option files, an empty inbound directory and the three host
// files, the message file holding base_messages messages (at least one per forum, so
// that every generated mail file finds its destination).
fs::path make_host(const fs::path& root, int base_messages) {
  std::string templ = (root / "pelrix-bench-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) fail("cannot make a directory under " + root.string());
  fs::path dir = templ;
  fs::create_directories(dir / "MHS" / "IN");
  write_text(dir / "GALMS.MSG",
             "Gateway name\r\nGTWNME {MHSGATE}\r\nInbound mail\r\nINMSG {MHS\\IN}\r\n");
  write_text(dir / "BBSMAJOR.MSG", "Largest mail file\r\nOUTBSZ {bytes 32000}\r\n");

  const std::vector<std::string> names = forums();
  int count = std::max(base_messages, static_cast<int>(names.size()));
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
  std::uint16_t zero = 0;
  if (engine.call(recman::kBeginTransaction, messages.position, nullptr, &zero, nullptr, 0, 0) != 0)
    fail("cannot begin a transaction");
  std::string text;
  for (int i = 0; i < 5; ++i)
    text += "An older message of the base, kept by the host as it was written.\r";
  for (int n = 1; n <= count; ++n) {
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
  }
  if (engine.call(recman::kEndTransaction, messages.position, nullptr, &zero, nullptr, 0, 0) != 0)
    fail("cannot end the transaction");
  if (base_messages > 0)
    std::printf("  base of %d messages built in %.2f s (one transaction)\n", count,
                seconds_since(start));
  messages.close();
  gateway.close();
  variables.close();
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

// One measurement: the floor on a copy of the mail, then the import of it.
void measure(const std::string& pelrix, const fs::path& root, int files, int base) {
  const std::vector<std::string> names = forums();
  std::printf("\nImport of %d mail files into %s:\n", files,
              base > 0 ? (std::to_string(base) + " messages").c_str()
                       : "an empty base (one seed message per forum, 20)");
  fs::path host = make_host(root, base);
  fs::path inbound = host / "MHS" / "IN";

  fs::path floor_dir = host / "FLOOR";
  fs::create_directories(floor_dir);
  std::uint64_t bytes = bench::write_mail_files(floor_dir.string(), files, 1, names, 42);
  if (bytes == 0) fail("cannot write mail files");
  double floor = read_and_delete(floor_dir);
  fs::remove(floor_dir);

  if (bench::write_mail_files(inbound.string(), files, 1, names, 42) != bytes)
    fail("cannot write mail files");
  int status = 0;
  double import = run_pelrix(pelrix, host, status);
  if (status == 90 || status == 80 || fs::exists(host / "CATASTRO.TXT"))
    fail("pelrix ended on a fatal error in " + host.string());
  if (status != (files & 0xFF)) fail("pelrix reported " + std::to_string(status) + " processed");
  if (!fs::is_empty(inbound)) fail("pelrix left mail files in " + inbound.string());

  recman::Engine engine;
  EngineFile messages(engine);
  messages.open((host / "GALMSG.DAT").string(), -2);
  std::uint32_t expected = static_cast<std::uint32_t>(std::max(base, 20) + files);
  if (messages.record_count() != expected) fail("the message file does not hold every message");
  messages.close();

  std::printf("  mail: %d files, %.1f KB on average\n", files,
              static_cast<double>(bytes) / files / 1024.0);
  std::printf("  import (pelrix run):        %8.3f s  %7.3f ms per file\n", import,
              import * 1000.0 / files);
  std::printf("  read and delete (floor):    %8.3f s  %7.3f ms per file\n", floor,
              floor * 1000.0 / files);
  std::printf("  ratio import / floor:       %8.1f\n", import / floor);
  fs::remove_all(host);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, also into a file
  int files = 10000;
  int base = 100000;
  const char* tmp = std::getenv("TMPDIR");
  fs::path root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string pelrix = PELRIX_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--files")
      files = std::atoi(argv[i + 1]);
    else if (option == "--base")
      base = std::atoi(argv[i + 1]);
    else if (option == "--dir")
      root = argv[i + 1];
    else if (option == "--pelrix")
      pelrix = argv[i + 1];
    else
      fail("unknown option " + option);
  }
  if (files <= 0 || base < 0) fail("--files must be positive and --base not negative");
  if (access(pelrix.c_str(), X_OK) != 0) fail("no pelrix binary at " + pelrix);

  measure(pelrix, root, files, base);
  measure(pelrix, root, files, 0);
  return 0;
}

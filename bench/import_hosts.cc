// The bases and working hosts of the import benchmarks (import_hosts.h).
#include "bench/import_hosts.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"

namespace bench {
namespace {

// Also the smallest base that base_of, common_base and layout_base make, so that each forum has at
// least one message.
constexpr int kForums = 20;
// Written last into a finished base; a base whose stamp differs is built again.
constexpr char kStampFile[] = "BASE-COMPLETE";
// base_of compares this text whole. Change it whenever build_base writes something different, or
// bases kept from before will go on being used.
constexpr char kStamp[] = "import_bench base, layout 1\n";

// One open file of an engine. The position block goes with each call from open to close, so the
// Handle must stay in being between them, and the engine must outlive it. There is no destructor
// to close the file: callers call close themselves.
struct Handle {
  explicit Handle(recman::Engine& e) : engine(e) {}

  recman::Engine& engine;
  std::string name;
  std::uint8_t position[recman::kPositionBlockSize] = {};

  // Any status but success ends the program, so code after a checked call can rely on it having
  // worked.
  void check(std::int16_t status, const char* what) const {
    if (status != recman::kSuccess)
      bench_fail(std::string(what) + " " + name + ": " + recman::status_text(status) + " " +
                 engine.last_reason());
  }
  void open(const fs::path& path, std::int8_t mode = 0) {
    name = path.string();
    std::vector<char> key(name.begin(), name.end());
    // The name is padded with zeros to 256 bytes; a path must be shorter than that to keep a NUL
    // after it.
    key.resize(256, '\0');
    std::uint16_t length = 0;
    check(engine.call(recman::kOpen, position, nullptr, &length, key.data(), mode), "open");
  }
  // The length is passed in 16 bits, so a record may have at most 65,535 bytes.
  void insert(std::uint8_t* record, std::size_t length) {
    auto data_length = static_cast<std::uint16_t>(length);
    std::uint8_t key[256];
    check(engine.call(recman::kInsert, position, record, &data_length, key, 0), "insert into");
  }
  void transaction(int operation) {
    std::uint16_t zero = 0;
    check(engine.call(operation, position, nullptr, &zero, nullptr, 0, 0), "transaction on");
  }
  void close() {
    std::uint16_t length = 0;
    check(engine.call(recman::kClose, position, nullptr, &length, nullptr, 0, 0), "close");
  }
};

void write_text(const fs::path& path, const std::string& text) {
  if (!testsupport::write_file(path, text)) bench_fail("cannot write " + path.string());
}

}  // namespace

// dir must exist and per_transaction must not be 0, since it is a divisor below. The host files
// have to be created before the two Handles can open them.
void build_base(const fs::path& dir, int count, const BaseOptions& options) {
  write_text(dir / "GALMS.MSG",
             "Gateway name\r\nGTWNME {MHSGATE}\r\nInbound mail\r\nINMSG {MHS\\IN}\r\n");
  write_text(dir / "BBSMAJOR.MSG", "Largest mail file\r\nOUTBSZ {bytes 32000}\r\n");
  const std::vector<std::string> names = bench_forums();
  recman::Settings settings;
  settings.create_layout = options.layout;
  recman::Engine engine(settings);
  if (options.layout == recman::FileLayout::kCommon && options.common_by_sql) {
    if (!testsupport::create_common_host_files(dir.string()))
      bench_fail("cannot create the common-layout host files in " + dir.string());
  } else if (std::int16_t status = testsupport::create_host_files(engine, dir.string());
             status != 0) {
    bench_fail("cannot create the host files in " + dir.string() + ": " +
               recman::status_text(status) + " " + engine.last_reason());
  }
  Handle variables(engine), messages(engine);
  // The .DAT names serve both layouts: in the common one no GALMSG.DAT exists, and the engine
  // finds GALMSG.db by this name.
  variables.open(dir / "BBSVBL.DAT");
  messages.open(dir / "GALMSG.DAT");

  std::vector<std::uint8_t> record(host::kVariablesLength, 0);
  std::memcpy(record.data(), "key", 3);
  host::put_le32(record.data(), host::kVblLastMessage, static_cast<std::uint32_t>(count));
  // This field keeps only the low 16 bits of the count: a base of 1,000,000 stores 16,960 here,
  // while the last message number above has 32 bits.
  host::put_le16(record.data(), host::kVblMessageCount, static_cast<std::uint16_t>(count));
  variables.insert(record.data(), host::kVariablesLength);

  std::string text;
  for (int i = 0; i < 5; ++i)
    text += "An older message of the base, kept by the host as it was written.\r";
  // A line has 66 bytes with its CR, and the 67th allows for the closing NUL. For text_bytes of
  // 1000, lines are added until there are 15, or 990 bytes; a sixteenth would pass the limit.
  while (text.size() + 67 <= options.text_bytes)
    text += "An older message of the base, kept by the host as it was written.\r";
  // The text room is zeros after the text, as pelrix leaves it; a short message ends in a NUL.
  const std::size_t length = options.text_room
                                 ? host::kMessageFixedLength + host::kMsgTextLimit + text.size()
                                 : host::kMsgText + text.size() + 1;
  const int per = options.per_transaction;
  for (int n = 1; n <= count; ++n) {
    // With 7 messages and 3 to a transaction, transactions begin at 1, 4 and 7 and end at 3, 6 and
    // 7. The test for the last message below closes the short one.
    if ((n - 1) % per == 0) messages.transaction(recman::kBeginTransaction);
    std::vector<std::uint8_t> message(length, 0);
    host::put_le32(message.data(), host::kMsgNumber, static_cast<std::uint32_t>(n));
    std::snprintf(host::text_at(message.data(), host::kMsgToUser), 30, "** ALL **");
    // The sender repeats after 997 messages: message 1000 comes from "USER 3". The limit of 30
    // leaves room for 29 characters and a NUL.
    std::snprintf(host::text_at(message.data(), host::kMsgFromUser), 30, "USER %d", n % 997);
    // Message 1 goes to the second name, "/SYSOPS", and message 20 to the first, "/GENERAL".
    std::snprintf(host::text_at(message.data(), host::kMsgDestination), 30, "%s",
                  names[static_cast<std::size_t>(n) % names.size()].c_str());
    std::snprintf(host::text_at(message.data(), host::kMsgSubject), 30, "Message %d", n);
    host::put_le16(message.data(), host::kMsgWord208, 0x0200);
    std::memcpy(message.data() + host::kMsgText, text.data(), text.size());
    messages.insert(message.data(), message.size());
    if (n % per == 0 || n == count) messages.transaction(recman::kEndTransaction);
  }
  messages.close();
  variables.close();
}

// std::exit does not unwind the callers, so directories made so far stay on disk and open Handles
// are not closed.
[[noreturn]] void bench_fail(const std::string& message) {
  std::fprintf(stderr, "import_bench: %s\n", message.c_str());
  std::exit(1);
}

std::vector<std::string> bench_forums() {
  std::vector<std::string> names = {"/GENERAL", "/SYSOPS"};
  // Two names are fixed, so the numbered ones run from "/FORUM1" to "/FORUM18".
  for (int i = 1; i <= kForums - 2; ++i) names.push_back("/FORUM" + std::to_string(i));
  return names;
}

fs::path make_directory(const fs::path& root, const std::string& prefix) {
  // mkdtemp needs the six X's at the very end and writes the chosen characters over them in this
  // string, which is then the result. root must exist already.
  std::string templ = (root / (prefix + "XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr)
    bench_fail("cannot make a directory under " + root.string());
  return templ;
}

fs::path base_of(const fs::path& root, const fs::path& cache, int count, bool* built) {
  // The caller is not told of the larger count: asking for 5 gives a base of 20, kept as
  // "base-20".
  if (count < kForums) count = kForums;
  fs::path kept = cache.empty() ? fs::path() : cache / ("base-" + std::to_string(count));
  // A base that is absent, cut short or stamped with another text fails this one comparison and is
  // built anew.
  if (!kept.empty() && testsupport::read_file(kept / kStampFile) == kStamp) {
    *built = false;
    return kept;
  }
  *built = true;
  auto start = std::chrono::steady_clock::now();
  // With a cache, the base is built inside it under a temporary name, so the rename at the end
  // stays in one file system and an unfinished base never bears the kept name.
  fs::path dir = make_directory(cache.empty() ? root : cache, "pelrix-base-");
  build_base(dir, count, {});
  // build_base has closed its files by now and exits on any failure, so the stamp marks only a
  // base that was filled to the end.
  write_text(dir / kStampFile, kStamp);
  std::printf("base of %d messages built in %.1f s, GALMSG.DAT %.1f MB%s\n", count,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              static_cast<double>(fs::file_size(dir / "GALMSG.DAT")) / 1e6,
              kept.empty() ? "" : (", kept in " + kept.string()).c_str());
  // Without a cache the directory belongs to the caller, who removes it when done.
  if (kept.empty()) return dir;
  // A rename cannot replace a directory that has files in it, so a stale base has to go first.
  fs::remove_all(kept);
  fs::rename(dir, kept);
  return kept;
}

fs::path common_base(const fs::path& root, int count, std::size_t text_bytes) {
  if (count < kForums) count = kForums;
  fs::path dir = make_directory(root, "pelrix-common-base-");
  // No stamp is written, as this base is never cached; with MHS/IN added it serves as a host
  // itself, without copy_host.
  build_base(
      dir, count,
      {.layout = recman::FileLayout::kCommon, .common_by_sql = true, .text_bytes = text_bytes});
  fs::create_directories(dir / "MHS" / "IN");
  return dir;
}

fs::path layout_base(const fs::path& root, int count, recman::FileLayout layout) {
  if (count < kForums) count = kForums;
  const auto start = std::chrono::steady_clock::now();
  const bool common = layout == recman::FileLayout::kCommon;
  const fs::path dir = make_directory(root, common ? "pelrix-common-" : "pelrix-own-");
  build_base(dir, count, {.layout = layout, .text_room = true, .per_transaction = 5000});
  // The size has to be taken from the file that is really on disk, whose name depends on the
  // layout.
  const fs::path galmsg = dir / (common ? "GALMSG.db" : "GALMSG.DAT");
  std::printf("base of %d messages in the %s layout built in %.1f s, %s %.1f MB\n", count,
              common ? "common" : "recman",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              galmsg.filename().c_str(), static_cast<double>(fs::file_size(galmsg)) / 1e6);
  return dir;
}

fs::path copy_host(const fs::path& root, const fs::path& base) {
  fs::path dir = make_directory(root, "pelrix-bench-");
  for (const fs::directory_entry& e : fs::directory_iterator(base)) {
    // The base must hold plain files only, because copy_file throws on a directory; a result of
    // common_base, which has MHS in it, cannot be copied here.
    if (e.path().filename() != kStampFile) fs::copy_file(e.path(), dir / e.path().filename());
  }
  fs::create_directories(dir / "MHS" / "IN");
  return dir;
}

std::uint32_t record_count(const fs::path& file) {
  recman::Engine engine;
  Handle h(engine);
  h.open(file, recman::kOpenReadOnly);
  std::uint8_t stat[recman::kStatDataLength] = {};
  std::uint8_t key[256] = {};
  // Going in, the length tells the engine how much room the buffer has.
  std::uint16_t length = sizeof stat;
  h.check(engine.call(recman::kStat, h.position, stat, &length, key, 0), "stat");
  h.close();
  // The count is read from the four bytes at offset 6 of the Stat data, low byte first.
  return host::get_le32(stat, 6);
}

}  // namespace bench

// The bases of the common-layout import benchmark (common_import_hosts.h).
#include "bench/common_import_hosts.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/import_hosts.h"
#include "import/host_records.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"

namespace bench {
namespace {

constexpr int kBaseTransaction = 5000;  // messages per transaction while building a base

// Keeps one engine file open for the object's lifetime. The position block ties each call to this
// open file, so every method passes the same one. The engine is held by reference and must outlive
// the object, because the destructor closes the file through it.
struct File {
  recman::Engine& engine;
  std::string name;
  std::uint8_t position[recman::kPositionBlockSize] = {};

  File(recman::Engine& e, const fs::path& path) : engine(e), name(path.string()) {
    // The engine takes the path through the key buffer, here filled out with zeros to 256 bytes so
    // that a shorter path ends in a NUL.
    std::vector<char> key(name.begin(), name.end());
    key.resize(256, '\0');
    std::uint16_t length = 0;
    check(engine.call(recman::kOpen, position, nullptr, &length, key.data(), 0), "open");
  }
  ~File() {
    std::uint16_t length = 0;
    engine.call(recman::kClose, position, nullptr, &length, nullptr, 0, 0);
  }
  void check(std::int16_t status, const char* what) const {
    if (status != recman::kSuccess)
      bench_fail(std::string(what) + " " + name + ": " + recman::status_text(status) + " " +
                 engine.last_reason());
  }
  void insert(std::vector<std::uint8_t>& record) {
    // The length travels as 16 bits, so a record can be at most 65,535 bytes long.
    auto length = static_cast<std::uint16_t>(record.size());
    std::uint8_t key[256];
    check(engine.call(recman::kInsert, position, record.data(), &length, key, 0), "insert into");
  }
  void transaction(int operation) {
    std::uint16_t zero = 0;
    check(engine.call(operation, position, nullptr, &zero, nullptr, 0, 0), "transaction on");
  }
};

void write_text(const fs::path& path, const std::string& text) {
  if (!testsupport::write_file(path, text)) bench_fail("cannot write " + path.string());
}

}  // namespace

fs::path layout_base(const fs::path& root, int count, recman::FileLayout layout) {
  const std::vector<std::string> forums = bench_forums();
  // Message n goes to forum n modulo the number of forums, so a count at least that large leaves
  // no forum empty.
  if (count < static_cast<int>(forums.size())) count = static_cast<int>(forums.size());
  const auto start = std::chrono::steady_clock::now();
  const bool common = layout == recman::FileLayout::kCommon;
  const fs::path dir = make_directory(root, common ? "pelrix-common-" : "pelrix-own-");
  write_text(dir / "GALMS.MSG",
             "Gateway name\r\nGTWNME {MHSGATE}\r\nInbound mail\r\nINMSG {MHS\\IN}\r\n");
  write_text(dir / "BBSMAJOR.MSG", "Largest mail file\r\nOUTBSZ {bytes 32000}\r\n");
  recman::Settings settings;
  // The layout has to be in the settings before the engine is built from them; the creation below
  // takes no layout of its own.
  settings.create_layout = layout;
  recman::Engine engine(settings);
  if (std::int16_t status = testsupport::create_host_files(engine, dir.string()); status != 0)
    bench_fail("cannot create the host files in " + dir.string() + ": " +
               recman::status_text(status) + " " + engine.last_reason());
  {
    // Both layouts are opened by their .DAT names, even where only .db files exist. This block
    // closes both files before the size is taken below, while the engine is still alive.
    File variables(engine, dir / "BBSVBL.DAT");
    File messages(engine, dir / "GALMSG.DAT");
    std::vector<std::uint8_t> record(host::kVariablesLength, 0);
    std::memcpy(record.data(), "key", 3);
    host::put_le32(record.data(), host::kVblLastMessage, static_cast<std::uint32_t>(count));
    host::put_le16(record.data(), host::kVblMessageCount, static_cast<std::uint16_t>(count));
    variables.insert(record);

    std::string text;
    for (int i = 0; i < 5; ++i)
      text += "An older message of the base, kept by the host as it was written.\r";
    for (int n = 1; n <= count; ++n) {
      // With 12,000 messages, transactions begin at 1, 5001 and 10001 and end at 5000, 10000 and
      // 12000. The test for the last message closes a partly filled batch, and a count of exactly
      // 5000 still ends just once.
      if (n % kBaseTransaction == 1) messages.transaction(recman::kBeginTransaction);
      // A fresh zeroed buffer for each message leaves everything not set below as zeros. The text
      // is 5 lines of 66 bytes, 330 in all, so most of the text room stays empty.
      std::vector<std::uint8_t> message(
          host::kMessageFixedLength + host::kMsgTextLimit + text.size(), 0);
      host::put_le32(message.data(), host::kMsgNumber, static_cast<std::uint32_t>(n));
      std::snprintf(host::text_at(message.data(), host::kMsgToUser), 30, "** ALL **");
      // Senders repeat after 997 messages: 1 and 998 both come from USER 1. The limit of 30
      // includes the closing NUL.
      std::snprintf(host::text_at(message.data(), host::kMsgFromUser), 30, "USER %d", n % 997);
      std::snprintf(host::text_at(message.data(), host::kMsgDestination), 30, "%s",
                    forums[static_cast<std::size_t>(n) % forums.size()].c_str());
      std::snprintf(host::text_at(message.data(), host::kMsgSubject), 30, "Message %d", n);
      host::put_le16(message.data(), host::kMsgWord208, 0x0200);
      std::memcpy(message.data() + host::kMsgText, text.data(), text.size());
      messages.insert(message);
      if (n % kBaseTransaction == 0 || n == count) messages.transaction(recman::kEndTransaction);
    }
  }
  const fs::path galmsg = dir / (common ? "GALMSG.db" : "GALMSG.DAT");
  std::printf("base of %d messages in the %s layout built in %.1f s, %s %.1f MB\n", count,
              common ? "common" : "recman",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              galmsg.filename().c_str(), static_cast<double>(fs::file_size(galmsg)) / 1e6);
  // The directory is left in place for the caller, who must remove it.
  return dir;
}

}  // namespace bench

// host_listing: prints what a host directory's record-manager files hold, as a sysop
// reads it: the message counters of BBSVBL.DAT, every message of GALMSG.DAT with its
// header fields and text, and every gateway record of GALMHS.DAT.
// Usage: host_listing DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "import/host_records.h"
#include "recman/recman.h"

namespace {

recman::Engine engine;

struct OpenFile {
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::string name;
};

// Opens a file read-only; prints the status and returns false when it cannot.
bool open_file(OpenFile& file, const std::string& path) {
  file.name = path;
  std::vector<char> key(path.begin(), path.end());
  key.resize(256, '\0');
  std::uint16_t length = 0;
  std::int16_t status =
      engine.call(recman::kOpen, file.position, nullptr, &length, key.data(), -2, 255);
  if (status != recman::kSuccess) {
    std::fprintf(stderr, "host_listing: cannot open %s: %s (status %d)\n", path.c_str(),
                 recman::status_text(status), status);
    return false;
  }
  return true;
}

void close_file(OpenFile& file) {
  std::uint16_t length = 0;
  engine.call(recman::kClose, file.position, nullptr, &length, nullptr, 0, 0);
}

// Walks the file in the order of key 0 and hands each record to show. Returns false and
// prints the status when a read fails other than by reaching the end.
template <typename Show>
bool each_record(OpenFile& file, std::uint16_t record_length, Show show) {
  std::vector<std::uint8_t> record(record_length);
  std::uint8_t key[256];
  int operation = recman::kGetFirst;
  for (;;) {
    std::uint16_t length = record_length;
    std::int16_t status =
        engine.call(operation, file.position, record.data(), &length, key, 0, sizeof key - 1);
    if (status == recman::kEndOfFile || status == recman::kKeyNotFound) return true;
    if (status != recman::kSuccess) {
      std::fprintf(stderr, "host_listing: reading %s: %s (status %d)\n", file.name.c_str(),
                   recman::status_text(status), status);
      return false;
    }
    show(record.data(), length);
    operation = recman::kGetNext;
  }
}

std::string text_field(const std::uint8_t* record, int offset, int width) {
  std::string text;
  for (int i = 0; i < width && record[offset + i] != 0; ++i)
    text += static_cast<char>(record[offset + i]);
  return text;
}

// The message text up to its first zero byte. The host ends its lines with a carriage
// return; other control bytes are shown as dots.
void show_text(const std::uint8_t* record, int length) {
  std::printf("    | ");
  for (int i = host::kMsgText; i < length && record[i] != 0; ++i) {
    std::uint8_t c = record[i];
    if (c == '\r') {
      if (i + 1 < length && record[i + 1] != 0) std::printf("\n    | ");
    } else {
      std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
    }
  }
  std::printf("\n");
}

void show_message(const std::uint8_t* record, int length) {
  std::uint16_t date = host::get_le16(record, host::kMsgDate);
  std::uint16_t time = host::get_le16(record, host::kMsgTime);
  std::printf("  #%-6u %04u-%02u-%02u %02u:%02u  %-12s to %-12s from %s\n",
              host::get_le32(record, host::kMsgNumber), 1980u + (date >> 9), (date >> 5) & 15u,
              date & 31u, time >> 11, (time >> 5) & 63u,
              text_field(record, host::kMsgDestination, host::kMsgFieldWidth).c_str(),
              text_field(record, host::kMsgToUser, host::kMsgFieldWidth).c_str(),
              text_field(record, host::kMsgFromUser, host::kMsgFieldWidth).c_str());
  std::printf("          subject: %s   (record length %d)\n",
              text_field(record, host::kMsgSubject, host::kMsgFieldWidth).c_str(), length);
  show_text(record, length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_listing DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  OpenFile variables, messages, gateway;
  if (!open_file(variables, dir + "/BBSVBL.DAT") || !open_file(messages, dir + "/GALMSG.DAT") ||
      !open_file(gateway, dir + "/GALMHS.DAT"))
    return 1;

  bool ok = true;
  std::printf("BBSVBL.DAT:\n");
  ok &= each_record(variables, host::kVariablesLength, [](const std::uint8_t* r, int) {
    std::printf("  record \"%s\": last message number %u, message counter %u\n",
                text_field(r, host::kVblKey, host::kVblKeyLength).c_str(),
                host::get_le32(r, host::kVblLastMessage),
                host::get_le16(r, host::kVblMessageCount));
  });
  std::printf("\nGALMSG.DAT:\n");
  ok &= each_record(messages, host::kMessageLength, show_message);
  std::printf("\nGALMHS.DAT:\n");
  ok &= each_record(gateway, host::kGatewayLength, [](const std::uint8_t* r, int) {
    std::printf("  #%-6u sender %s\n", host::get_le32(r, host::kGwNumber),
                text_field(r, host::kGwSender, host::kGwSenderWidth).c_str());
  });

  close_file(gateway);
  close_file(messages);
  close_file(variables);
  return ok ? 0 : 1;
}

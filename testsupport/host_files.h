// For tests and benchmarks: the host's record-manager files made from nothing, through
// the engine, with the record lengths and key layouts of import/host_records.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/common_layout_file.h"

namespace testsupport {

// The record manager's Create data: record length, page size 4096, key count and file
// flags, then one 16-byte block for each key segment.
inline std::vector<std::uint8_t> host_file_spec(std::uint16_t record_length, std::uint16_t flags,
                                                int key_count, const host::KeySegment* segments,
                                                int segment_count) {
  std::vector<std::uint8_t> spec(16 + 16 * static_cast<std::size_t>(segment_count), 0);
  host::put_le16(spec.data(), 0, record_length);
  host::put_le16(spec.data(), 2, 4096);
  host::put_le16(spec.data(), 4, static_cast<std::uint16_t>(key_count));
  host::put_le16(spec.data(), 10, flags);
  for (int i = 0; i < segment_count; ++i) {
    std::uint8_t* s = spec.data() + 16 + 16 * i;
    host::put_le16(s, 0, segments[i].position);
    host::put_le16(s, 2, segments[i].length);
    host::put_le16(s, 4, segments[i].flags);
    s[10] = segments[i].type;
  }
  return spec;
}

// Creates the file at path from the Create data; the record manager's status.
inline std::int16_t create_host_file(recman::Engine& engine, const std::string& path,
                                     std::vector<std::uint8_t> spec) {
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::vector<char> key(path.begin(), path.end());
  key.resize(256, '\0');
  auto length = static_cast<std::uint16_t>(spec.size());
  return engine.call(recman::kCreate, position, spec.data(), &length, key.data(), 0);
}

// The three host files in dir, empty: BBSVBL.DAT, GALMHS.DAT and GALMSG.DAT. The status
// of the first Create that failed, else 0.
inline std::int16_t create_host_files(recman::Engine& engine, const std::string& dir) {
  struct File {
    const char* name;
    std::uint16_t record_length;
    std::uint16_t flags;
    int key_count;
    const host::KeySegment* segments;
    int segment_count;
  };
  const File files[] = {
      {"BBSVBL.DAT", host::kVariablesLength, 0, 1, host::kVariablesKeys, 1},
      {"GALMHS.DAT", host::kGatewayLength, 0, 1, host::kGatewayKeys, 1},
      {"GALMSG.DAT", host::kMessageFixedLength, 0x0001, host::kMessageKeyCount, host::kMessageKeys,
       4},
  };
  for (const File& f : files) {
    std::int16_t status = create_host_file(
        engine, dir + "/" + f.name,
        host_file_spec(f.record_length, f.flags, f.key_count, f.segments, f.segment_count));
    if (status != 0) return status;
  }
  return 0;
}

// The three host files in dir in the common SQLite layout, empty, as an engine of that
// layout makes them from the host's .DAT files (made here with the format document's
// SQL): BBSVBL.db, GALMHS.db and GALMSG.db, no .DAT. False when one could not be made.
inline bool create_common_host_files(const std::string& dir) {
  struct File {
    const char* name;
    int record_length;
    bool variable;
    const host::KeySegment* segments;
    int segment_count;
  };
  const File files[] = {
      {"BBSVBL.db", host::kVariablesLength, false, host::kVariablesKeys, 1},
      {"GALMHS.db", host::kGatewayLength, false, host::kGatewayKeys, 1},
      {"GALMSG.db", host::kMessageFixedLength, true, host::kMessageKeys, 4},
  };
  for (const File& f : files) {
    recman::test::CommonFile c;
    c.record_length = f.record_length;
    c.variable = f.variable;
    int number = 0, segment = 0;
    for (int i = 0; i < f.segment_count; ++i) {
      const host::KeySegment& k = f.segments[i];
      c.segments.push_back({number, segment, k.flags, k.type, k.position - 1, k.length, 0, "", ""});
      if (k.flags & host::kKeySegmented) {
        ++segment;
      } else {
        ++number;
        segment = 0;
      }
    }
    if (!recman::test::make_common_file(dir + "/" + f.name, c)) return false;
  }
  return true;
}

// Every record of the file at path in the order of key 0, each as long as the record
// manager gave it (room bytes at most), appended to records. The status that ended the
// walk: kEndOfFile when every record was read, else that of the Open, Get or Close that
// failed.
inline std::int16_t read_host_records(recman::Engine& engine, const std::string& path,
                                      std::uint16_t room,
                                      std::vector<std::vector<std::uint8_t>>& records) {
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::vector<char> key(path.begin(), path.end());
  key.resize(256, '\0');
  std::uint16_t length = 0;
  std::int16_t status = engine.call(recman::kOpen, position, nullptr, &length, key.data(), 0);
  if (status != recman::kSuccess) return status;
  std::vector<std::uint8_t> record(room);
  for (int operation = recman::kGetFirst;; operation = recman::kGetNext) {
    length = room;
    status = engine.call(operation, position, record.data(), &length, key.data(), 0);
    if (status != recman::kSuccess) break;
    records.emplace_back(record.begin(), record.begin() + length);
  }
  length = 0;
  std::int16_t closed = engine.call(recman::kClose, position, nullptr, &length, nullptr, 0);
  return status == recman::kEndOfFile && closed != recman::kSuccess ? closed : status;
}

}  // namespace testsupport

// Test helpers for the record manager: a scratch directory, file specifications built
// from a few fields, and a position block with calls that read like the operations.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/temp_dir.h"

namespace recman::test {

struct Seg {
  std::uint16_t position;
  std::uint16_t length;
  std::uint16_t flags = 0;
  std::uint8_t type = 0;
  std::uint8_t null_value = 0;
  std::uint8_t acs_number = 0;  // the ACS an alternate segment collates by
};

// Create data for a file of the given fixed record length; kSegmented is set on every
// segment of a key but its last. acs: the ACS, one after the other, in order of number.
inline std::vector<std::uint8_t> file_spec(std::uint16_t record_length,
                                           const std::vector<std::vector<Seg>>& keys,
                                           std::uint16_t file_flags = 0,
                                           const std::vector<std::uint8_t>& acs = {}) {
  std::vector<std::uint8_t> out(kFileSpecSize, 0);
  out[0] = static_cast<std::uint8_t>(record_length);
  out[1] = static_cast<std::uint8_t>(record_length >> 8);
  out[2] = 0x00;  // page size 1024
  out[3] = 0x04;
  out[4] = static_cast<std::uint8_t>(keys.size());
  out[10] = static_cast<std::uint8_t>(file_flags);
  out[11] = static_cast<std::uint8_t>(file_flags >> 8);
  for (const auto& key : keys) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      const Seg& s = key[i];
      std::uint16_t flags = s.flags;
      if (i + 1 < key.size()) flags |= kSegmented;
      if (s.type != 0) flags |= kExtendedType;
      std::uint8_t spec[kKeySpecSize] = {};
      spec[0] = static_cast<std::uint8_t>(s.position);
      spec[1] = static_cast<std::uint8_t>(s.position >> 8);
      spec[2] = static_cast<std::uint8_t>(s.length);
      spec[3] = static_cast<std::uint8_t>(s.length >> 8);
      spec[4] = static_cast<std::uint8_t>(flags);
      spec[5] = static_cast<std::uint8_t>(flags >> 8);
      spec[10] = s.type;
      spec[11] = s.null_value;
      spec[15] = s.acs_number;
      out.insert(out.end(), spec, spec + kKeySpecSize);
    }
  }
  out.insert(out.end(), acs.begin(), acs.end());
  return out;
}

// A fresh directory for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() : temp_("recman-test-"), path_(temp_.path().string()) {}
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  testsupport::TempDir temp_;
  std::string path_;
};

inline std::int16_t create(Engine& e, const std::string& path, std::vector<std::uint8_t> spec,
                           std::int8_t key_number = 0) {
  std::uint16_t length = static_cast<std::uint16_t>(spec.size());
  std::string name = path;
  return e.call(kCreate, nullptr, spec.data(), &length, name.data(), key_number);
}

// One position block on one engine.
struct Block {
  Engine& e;
  std::uint8_t pos[kPositionBlockSize] = {};
  std::vector<std::uint8_t> key = std::vector<std::uint8_t>(255, 0);
  std::uint16_t length = 0;  // data length left by the last call

  std::int16_t open(const std::string& path, std::int8_t mode = 0) {
    std::string name = path;
    length = 0;
    return e.call(kOpen, pos, nullptr, &length, name.data(), mode);
  }
  std::int16_t close() { return e.call(kClose, pos, nullptr, &length, nullptr, 0); }
  // Any call with a data area; the key area is this block's.
  std::int16_t op(int operation, void* data, std::uint16_t data_length, int key_number = 0) {
    length = data_length;
    return e.call(operation, pos, data, &length, key.data(), static_cast<std::int8_t>(key_number),
                  static_cast<std::uint8_t>(key.size()));
  }
  std::int16_t insert(std::string record, int key_number = 0) {
    return op(kInsert, record.data(), static_cast<std::uint16_t>(record.size()), key_number);
  }
  // Update's key number is the key path the record was read on.
  std::int16_t update(std::string record, int key_number = 0) {
    return op(kUpdate, record.data(), static_cast<std::uint16_t>(record.size()), key_number);
  }
  // A get with the key value (if any) put into the key area first; the record read lands
  // in *out.
  std::int16_t get(int operation, int key_number, const std::string& value = {},
                   std::string* out = nullptr, std::uint16_t room = 4096) {
    std::fill(key.begin(), key.end(), 0);
    std::memcpy(key.data(), value.data(), value.size());
    std::string buffer(room, '\0');
    std::int16_t status = op(operation, buffer.data(), room, key_number);
    if (out) *out = buffer.substr(0, length);
    return status;
  }
  std::string key_text(std::size_t n) const {
    return std::string(reinterpret_cast<const char*>(key.data()), n);
  }
};

// Little-endian bytes of an integer of n bytes.
inline std::string le(std::int64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff));
  return s;
}

}  // namespace recman::test

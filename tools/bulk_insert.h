// The bulk path that recman load, convert and copy share: records gathered in order and
// handed to the engine many at a time (Engine::insert_many), which inside the transaction
// that these commands hold writes them with fewer statements than an Insert each. What
// the file holds in the end is what an Insert of each record in turn leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/engine_file.h"

namespace recman_tools {

// Where a record came from, for the message that refuses it.
struct RecordOrigin {
  std::uint64_t number = 0;  // 1-based in the input
  std::uint64_t page = 0;    // a classic file's page and slot, where there are such
  std::uint32_t slot = 0;
};

class BulkInsert {
 public:
  explicit BulkInsert(EngineFile& target) : target_(target) {}

  // Takes a copy of the record; inserts what was gathered once enough is. False when an
  // insert failed: status(), refused() and its bytes tell which record and why.
  bool add(const std::uint8_t* data, std::uint16_t length, const RecordOrigin& origin);
  // Inserts what is still gathered. The same false as add.
  bool flush();

  std::int16_t status() const { return status_; }
  const RecordOrigin& refused() const { return refused_; }
  const std::vector<std::uint8_t>& refused_record() const { return refused_record_; }
  std::uint64_t inserted() const { return inserted_; }

 private:
  EngineFile& target_;
  std::vector<std::uint8_t> bytes_;  // the gathered records side by side
  std::vector<std::size_t> starts_;  // each one's offset in bytes_
  std::vector<std::uint16_t> lengths_;
  std::vector<RecordOrigin> origins_;
  std::vector<const std::uint8_t*> pointers_;
  std::int16_t status_ = 0;
  RecordOrigin refused_;
  std::vector<std::uint8_t> refused_record_;
  std::uint64_t inserted_ = 0;
};

}  // namespace recman_tools

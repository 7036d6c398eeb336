// The file control record of a classic Btrieve file: which version wrote the file (5.x
// or 6.x), its current copy (6.x keeps two, on pages 0 and 1), and the fields a reader
// needs, with every check that refuses a file on what the control record says.
#pragma once

#include <cstdint>
#include <vector>

#include "recman/classic/faults.h"
#include "recman/classic/source.h"

namespace recman::classic {

enum class Version : int { k5 = 5, k6 = 6 };

// Offsets in the control record.
inline constexpr std::size_t kKeyDefinitions5 = 0x110;  // 5.x: 30-byte key definitions
inline constexpr std::size_t kKeyDefinitionSize = 30;

struct Control {
  Version version = Version::k5;
  std::uint16_t page_size = 0;
  std::uint8_t version_code = 0;    // 5.x: byte 7
  std::uint32_t copy_page = 0;      // the page of the current copy (6.x: 0 or 1)
  std::uint32_t usage_count = 0;    // 6.x: of the current copy
  std::uint16_t key_count = 0;      // 0x14
  std::uint16_t record_length = 0;  // 0x16, the fixed part
  std::uint16_t slot_length = 0;    // 0x18, what one record takes in a data page
  std::uint32_t record_count = 0;   // 0x1A
  std::uint32_t page_count = 0;     // 0x26: 5.x physical pages, 6.x logical pages in use
  std::uint32_t first_free = 0;     // 0x10, 5.x: the first slot of the deleted-slot chain
  std::uint16_t file_flags = 0;     // 0x106
  std::uint8_t variable_mark = 0;   // 0x38
  std::uint16_t key_table = 0;      // 6.x: 0x78, where the key attribute table lies
  bool variable = false;
  std::uint64_t file_pages = 0;     // whole pages in the file
  std::vector<std::uint8_t> bytes;  // the current copy, page_size bytes

  // Bytes a slot spends before the user record: 6.x's usage count.
  std::uint16_t slot_prefix() const { return version == Version::k6 ? 2 : 0; }
};

// Reads the control record, with the checks of what it says alone. False when the file
// cannot be read on from it (faults has the reason); true otherwise, also when check's
// form of faults noted a fault that leaves the rest readable.
bool read_control(ByteSource& source, Control* out, Faults& faults);

// Tells a classic file by its first bytes: the version, or 0 when they are not those of a
// classic file (bytes 0-3 zero and a 5.x version code 3 to 5 in byte 7, or "FC" and two
// zero bytes; and a page size at 0x08 that is a multiple of 512). n: bytes given, 16 or more.
int classic_version(const std::uint8_t* first, std::size_t n);

}  // namespace recman::classic

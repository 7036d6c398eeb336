// The variable-length tails of records: a 4-byte pointer after the fixed part of the slot
// names a page and a fragment in it; a fragment whose slot has bit 15 set begins with the
// pointer to the next one. A variable page keeps a table of fragment offsets growing down
// from its end, and each fragment ends where the next used one begins (or where the free
// space begins). 6.x tails are read only where the two known readings of their chain agree
// (every fragment with bit 15 and a pointer, the last pointer FF FF FF FF); another 6.x
// chain is refused as not known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recman/classic/control.h"
#include "recman/classic/faults.h"
#include "recman/classic/page_table.h"
#include "recman/classic/pages.h"

namespace recman::classic {

// The longest record a tail may make: the data length of a record-manager call is 16 bits.
inline constexpr std::size_t kLongestRecord = 65535;

// A record as fault lines name it: "record 12 (page 5 slot 3)"; made into text only
// for a fault.
struct RecordName {
  std::uint64_t number = 0;
  std::uint64_t page = 0;  // 6.x: logical
  std::uint32_t slot = 0;
  bool logical = false;
  std::string text() const;
};

// Appends the tail that pointer (4 bytes) names to record. False after noting a fault.
bool read_tail(const Control& control, const PageTable& table, PageWindow& pages,
               const std::uint8_t* pointer, const RecordName& what,
               std::vector<std::uint8_t>* record, Faults& faults);

}  // namespace recman::classic

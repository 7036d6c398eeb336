// The variable-length tails of records: a 4-byte pointer after the fixed part of the slot
// names a page and a fragment in it; a fragment whose slot has bit 15 set begins with the
// pointer to the next one. A variable page keeps a table of fragment offsets growing down
// from its end, and each fragment ends where the next used one begins (or where the free
// space begins). 6.x tails are read only where the two known readings of their chain agree
// (every fragment with bit 15 and a pointer, the last pointer FF FF FF FF); another 6.x
// chain is refused as not known.
#pragma once

#include <cstdint>
#include <vector>

#include "recman/classic/control.h"
#include "recman/classic/faults.h"
#include "recman/classic/page_table.h"
#include "recman/classic/pages.h"

namespace recman::classic {

// The longest record a tail may make: the data length of a record-manager call is 16 bits.
inline constexpr std::size_t kLongestRecord = 65535;

// Appends the tail that pointer (4 bytes) names to record. False after noting a fault
// (what names the record, for the fault line).
bool read_tail(const Control& control, const PageTable& table, PageWindow& pages,
               const std::uint8_t* pointer, const std::string& what,
               std::vector<std::uint8_t>* record, Faults& faults);

}  // namespace recman::classic

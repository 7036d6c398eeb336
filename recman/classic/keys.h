// The key definitions of a classic file, as stored: every key's segments with their
// attributes, extended type and null value, the place of the key's duplicates pair in a
// record slot, its root page and count of distinct values; and the alternate collating
// sequences the keys name, read from their ACS pages. What the attributes mean to another
// record manager is for the caller to decide: nothing here is mapped.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "recman/classic/control.h"
#include "recman/classic/faults.h"
#include "recman/classic/page_table.h"
#include "recman/classic/pages.h"

namespace recman::classic {

// Key attributes as stored (key definition +0x08).
enum Attribute : std::uint16_t {
  kAttrDuplicates = 0x0001,
  kAttrModifiable = 0x0002,
  kAttrBinary = 0x0004,
  kAttrNullAll = 0x0008,
  kAttrSegmented = 0x0010,
  kAttrAlternate = 0x0020,
  kAttrDescending = 0x0040,
  kAttrUnknown80 = 0x0080,  // another engine's reader takes it as duplicates too
  kAttrExtended = 0x0100,
  kAttrNullAny = 0x0200,
  kAttrOwnAcs = 0x0400,  // with kAttrAlternate: the key's own ACS; alone: not known
};

struct Segment {
  std::uint16_t position = 0;         // 0-based offset in the user record
  std::uint16_t stored_position = 0;  // as the definition holds it (6.x: in the slot)
  std::uint16_t length = 0;
  std::uint16_t attributes = 0;
  std::uint8_t extended_type = 0;  // +0x1C, the type when kAttrExtended is set
  std::uint8_t null_value = 0;
  std::uint32_t acs_page = 0;  // +0x19: 5.x a physical page, 6.x a logical one
  int acs = -1;                // index into the file's ACS list; -1: none
  std::uint32_t offset = 0;    // where the definition lies in the control record
};

struct Key {
  std::vector<Segment> segments;
  std::array<std::uint8_t, 4> root{};  // +0x00 of the first segment: 5.x a page number,
                                       // 6.x a page tag; FF FF FF FF for none
  std::uint32_t unique_values = 0;     // +0x04
  std::uint16_t duplicates_at = 0;     // +0x12: the duplicates pair in the slot; 0 for none
  std::uint16_t attributes() const { return segments.front().attributes; }
};

// An alternate collating sequence: 0xAC, the 8-byte name and the 256-byte table, as
// recman's Create takes it, and the page it came from.
struct Acs {
  std::uint32_t page = 0;
  std::array<std::uint8_t, 265> bytes{};
};

// Reads the key definitions from the control record and checks each against the record
// (a segment inside it, a duplicates pair inside the slot). False when they cannot be
// used; check's form notes every fault and gives what it could read.
bool read_keys(const Control& control, std::vector<Key>* keys, Faults& faults);

// Reads the ACS page of every alternate key (6.x through the page table) and checks each
// key's root page; sets each alternate segment's index into acs.
bool read_acs_and_roots(const Control& control, const PageTable& table, PageWindow& pages,
                        std::vector<Key>& keys, std::vector<Acs>* acs, Faults& faults);

}  // namespace recman::classic

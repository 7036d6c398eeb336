// The page allocation table of a 6.x file: the logical page numbers that records, tails,
// key definitions and the file's own pages use, mapped to physical pages. Only files whose
// logical pages fit the first table pair (physical pages 2 and 3) are read: where further
// pairs lie is not known. Each page reached through the table must begin with the tag that
// names its logical page and type (see check_tag), which is how a misread table shows.
#pragma once

#include <cstdint>
#include <vector>

#include "recman/classic/control.h"
#include "recman/classic/faults.h"
#include "recman/classic/pages.h"

namespace recman::classic {

// Page types of the table and of 6.x page tags.
inline constexpr std::uint8_t kAcsPage = 'A';
inline constexpr std::uint8_t kDataPage = 'D';
inline constexpr std::uint8_t kExtraPage = 'E';
inline constexpr std::uint8_t kVariablePage = 'V';
inline constexpr std::uint8_t kIndexPage = 0x80;  // + key number

struct PageTable {
  struct Entry {
    std::uint8_t type = 0;
    std::uint32_t physical = 0;
  };
  std::uint32_t copy_page = 2;  // the current copy: physical page 2 or 3
  std::uint32_t usage_count = 0;
  std::vector<Entry> entries;  // by logical page; [0], the control record, is unmapped

  // The physical page of logical page n when the table maps it with that type; else
  // nullptr after noting a fault that names what (the use says what the page was for).
  const Entry* find(std::uint32_t logical, std::uint8_t type, const char* use,
                    Faults& faults) const;
};

// Reads the current copy of the table and checks each entry: its type, a physical page
// inside the file that no other logical page has. False when the file cannot be read on.
bool read_page_table(ByteSource& source, const Control& control, PageTable* out, Faults& faults);

// True when page (its first 4 bytes) carries the tag of logical page n of type; else
// notes a fault and gives what faults.add gave.
bool check_tag(const std::uint8_t* page, std::uint32_t logical, std::uint8_t type, Faults& faults);

// A page type as a fault line names it: 'D' data, 0x81 index of key 1.
std::string page_type_name(std::uint8_t type);

}  // namespace recman::classic

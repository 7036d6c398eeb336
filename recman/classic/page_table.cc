// The 6.x page allocation table.
#include "recman/classic/page_table.h"

#include <algorithm>
#include <cstring>

#include "recman/classic/fields.h"
#include "recman/classic/text.h"
#include "recman/recman.h"

namespace recman::classic {
namespace {

// Loads the logical-to-physical page map of a 6.x file and answers lookups in it. read_page_table
// reads both copies of the table, picks the one with the higher usage count and fills entries with
// the mappings that pass its checks; it must run before find, which reads only entries. A rejected
// or unused entry stays at type 0, so find refuses it for a page type in use. After a lookup, the
// caller reads the physical page and gives it to check_tag to confirm the mapping.
bool known_type(std::uint8_t type) {
  return type == 0 || type == kAcsPage || type == kDataPage || type == kExtraPage ||
         type == kVariablePage || (type & 0x80);
}

// Entry of logical page n (n >= 1): 4 bytes at 4 * (n + 1), after "PP", two bytes and the
// 32-bit usage count; logical page 1 lies at offset 8.
constexpr std::size_t entry_offset(std::uint32_t logical) {
  // With 4096-byte pages the last entry, logical page 1022, begins at 4092 and ends exactly with
  // the page.
  return 4 * (static_cast<std::size_t>(logical) + 1);
}

}  // namespace

// Also given type bytes that failed a check, such as the one check_tag has just rejected, so every
// value needs a name.
std::string page_type_name(std::uint8_t type) {
  switch (type) {
    case kAcsPage:
      return "ACS";
    case kDataPage:
      return "data";
    case kExtraPage:
      return "extra ('E')";
    case kVariablePage:
      return "variable-record";
    case 0:
      return "unused";
    default:
      if (type & 0x80) return "index of key " + num(type & 0x7F);
      return "unknown (" + hex(type, 2) + ")";
  }
}

// A page tag has the form of a table entry: the type in byte 1, the page number in the bytes
// page24 reads. Both must match, since a wrong mapping can lead to another page of the same type.
bool check_tag(const std::uint8_t* page, std::uint32_t logical, std::uint8_t type, Faults& faults) {
  if (page[1] == type && page24(page, 1) == logical) return true;
  return fail(faults, kNotRecordManagerFile,
              "logical page " + num(logical) + " (" + page_type_name(type) +
                  ") does not carry its own tag: its page says " + page_type_name(page[1]) +
                  " page " + num(page24(page, 1)));
}

// Gives nullptr after a fault even when faults.add would let a check go on, so callers must test
// the result. The pointer leads into entries and lasts only until that vector is refilled.
const PageTable::Entry* PageTable::find(std::uint32_t logical, std::uint8_t type, const char* use,
                                        Faults& faults) const {
  if (logical == 0 || logical >= entries.size()) {
    faults.add(kNotRecordManagerFile, std::string(use) + " names logical page " + num(logical) +
                                          ", which the file does not use");
    return nullptr;
  }
  const Entry& e = entries[logical];
  if (e.type != type) {
    faults.add(kNotRecordManagerFile, std::string(use) + " names logical page " + num(logical) +
                                          ", which the page table gives as " +
                                          page_type_name(e.type) + ", not " + page_type_name(type));
    return nullptr;
  }
  return &e;
}

// Faults found before a copy is chosen return false at once and leave out untouched, because there
// is no table to go on with. Faults in single entries follow the answer of faults.add, so a check
// can note them all.
bool read_page_table(ByteSource& source, const Control& c, PageTable* out, Faults& faults) {
  if (c.file_pages < 4) {
    faults.add(kNotRecordManagerFile,
               "a 6.x file needs four pages for its control record and page table; it has " +
                   num(c.file_pages));
    return false;
  }
  const std::uint32_t capacity = c.page_size / 4 - 2;  // logical pages 1 .. P/4 - 2
  if (c.page_count == 0) {
    faults.add(kNotRecordManagerFile, "the control record counts no logical pages");
    return false;
  }
  // page_count includes logical page 0, the control record, hence the subtraction; the zero test
  // above keeps it from wrapping around.
  if (c.page_count - 1 > capacity) {
    faults.add(kNotRecordManagerFile, "the file uses " + num(c.page_count) +
                                          " logical pages, more than one page-table "
                                          "page holds (" +
                                          num(capacity) +
                                          "): where further page tables lie is not known, "
                                          "so such files are not supported");
    return false;
  }
  std::vector<std::uint8_t> copies[2];
  for (std::uint32_t i = 0; i < 2; ++i) {
    copies[i].resize(c.page_size);
    if (!source.read(std::uint64_t{2 + i} * c.page_size, c.page_size, copies[i].data())) {
      faults.add(kIoError, "page " + num(2 + i) + " (the page table) cannot be read");
      return false;
    }
    if (copies[i][0] != 'P' || copies[i][1] != 'P') {
      faults.add(kNotRecordManagerFile,
                 "physical page " + num(2 + i) + " is no page table (it does not begin with PP)");
      return false;
    }
  }
  std::uint32_t count[2] = {le32(&copies[0][4]), le32(&copies[1][4])};
  // The offset of the first entry not in use is also the end of the last one that is: with
  // page_count 5, entries 1 to 4 fill bytes 8 to 23 and used is 24.
  std::size_t used = entry_offset(c.page_count);  // the bytes up to the last entry in use
  // Differences past the entries in use are ignored. With equal counts and equal bytes either copy
  // would do, and the first is taken.
  if (count[0] == count[1] &&
      !std::equal(copies[0].begin(), copies[0].begin() + static_cast<std::ptrdiff_t>(used),
                  copies[1].begin())) {
    faults.add(kNotRecordManagerFile,
               "both copies of the page table (pages 2 and 3) have usage "
               "count " +
                   num(count[0]) + " and differ: which one is current is not known");
    return false;
  }
  const int pick = count[1] > count[0] ? 1 : 0;
  out->copy_page = static_cast<std::uint32_t>(2 + pick);
  out->usage_count = count[pick];
  const std::vector<std::uint8_t>& table = copies[pick];

  bool go_on = true;
  // Runs to the end of the page, not just to page_count, so a strange type byte shows even in an
  // entry not in use.
  for (std::uint32_t n = 1; n <= capacity && go_on; ++n) {
    std::uint8_t type = table[entry_offset(n) + 1];
    if (!known_type(type))
      go_on = faults.add(kNotRecordManagerFile, "the page table gives logical page " + num(n) +
                                                    " the unknown type " + hex(type, 2));
  }
  // Sized even when the loop above stopped early; entries that fail a check below keep type 0.
  out->entries.assign(c.page_count, {});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> physical;  // (physical, logical)
  for (std::uint32_t n = 1; n < c.page_count && go_on; ++n) {
    const std::uint8_t* e = &table[entry_offset(n)];
    PageTable::Entry entry{e[1], page24(e, 1)};
    if (entry.type == 0) continue;  // a logical page in use that holds nothing now
    std::string what = "logical page " + num(n) + " (" + page_type_name(entry.type) + ")";
    // Key numbers count from 0: type 0x81 needs a key_count of at least 2.
    if ((entry.type & 0x80) && (entry.type & 0x7F) >= c.key_count) {
      go_on = faults.add(kNotRecordManagerFile, what + " belongs to a key the file does not have");
    } else if (entry.physical == kNoPage24) {
      go_on = faults.add(kNotRecordManagerFile, what + " is not mapped to a physical page");
    } else if (entry.physical >= c.file_pages) {
      go_on =
          faults.add(kNotRecordManagerFile, what + " is mapped to physical page " +
                                                num(entry.physical) + ", past the end of the file");
    } else if (entry.physical < 4) {
      go_on = faults.add(kNotRecordManagerFile,
                         what + " is mapped to physical page " + num(entry.physical) +
                             ", which holds the control record or the page table");
    } else {
      out->entries[n] = entry;
      physical.emplace_back(entry.physical, n);
    }
  }
  // Sorting brings equal physical pages together, so comparing neighbours finds each clash:
  // logical pages 3 and 7 both on page 12 become (12, 3) and (12, 7).
  std::sort(physical.begin(), physical.end());
  for (std::size_t i = 1; i < physical.size() && go_on; ++i)
    if (physical[i].first == physical[i - 1].first)
      go_on = faults.add(kNotRecordManagerFile, "logical pages " + num(physical[i - 1].second) +
                                                    " and " + num(physical[i].second) +
                                                    " are both mapped to physical page " +
                                                    num(physical[i].first));
  // May be true with faults noted, when faults.add lets the check go on.
  return go_on;
}

}  // namespace recman::classic

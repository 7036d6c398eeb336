// The control record: version, current copy, fields and the checks that refuse a file.
#include "recman/classic/control.h"

#include <cstring>

#include "recman/classic/fields.h"
#include "recman/classic/text.h"
#include "recman/recman.h"

namespace recman::classic {
namespace {

// Identifies a classic file by its first 16 bytes, loads its control record and decodes it into
// Control. The answer of classic_version decides the way in: 5.x has one record on page 0, while
// 6.x goes through choose_copy, which weighs pages 0 and 1. Either way the chosen page ends up in
// Control::bytes, and the fields are decoded from there. The checks come last and are of two
// kinds: those that return only when note gives false let check's form go on, and those that
// return false outright stop both forms.
constexpr std::uint8_t kMark6[4] = {'F', 'C', 0, 0};

// File flags at 0x106 that the reader tests.
constexpr std::uint16_t kFlagVariable = 0x0001;
constexpr std::uint16_t kFlagTruncate = 0x0002;
constexpr std::uint16_t kFlagCompressed = 0x0008;
// Tested for 6.x files only; a 5.x file with this bit set is not refused for it.
constexpr std::uint16_t kFlagAllocationTables = 0x0800;  // 6.x

// The offset is a 64-bit product because page is 64 bits wide, so pages beyond 4 GB are reached. A
// failed read whose error() is 0 is reported as past the end. False comes back in check's form
// too, since there are no bytes to go on with.
bool read_page(ByteSource& source, std::uint64_t page, std::uint16_t size,
               std::vector<std::uint8_t>* out, Faults& faults) {
  out->resize(size);
  if (source.read(page * size, size, out->data())) return true;
  faults.add(kIoError, "page " + num(page) + " cannot be read: " +
                           (source.error() ? std::strerror(source.error()) : "past the end"));
  return false;
}

// A 6.x copy of the control record that can be current: its mark and the page size.
bool sound_copy(const std::vector<std::uint8_t>& page, std::uint16_t page_size) {
  // The page size must equal the one page 0 gave, since both copies were read with that size.
  return std::memcmp(page.data(), kMark6, 4) == 0 && le16(&page[0x08]) == page_size;
}

// 6.x: the copy with the larger usage count is current. On a tie, both must say the same,
// since nothing else tells which one was written last.
bool choose_copy(ByteSource& source, Control* c, Faults& faults) {
  std::vector<std::uint8_t> copies[2];
  if (c->file_pages < 2) {
    faults.add(kNotRecordManagerFile, "a 6.x file needs two control-record pages; it has " +
                                          num(c->file_pages) + " whole page");
    return false;
  }
  // Both pages have to be readable: a read error on one refuses the file even when the other is
  // sound.
  for (std::uint32_t i = 0; i < 2; ++i)
    if (!read_page(source, i, c->page_size, &copies[i], faults)) return false;
  bool sound[2] = {sound_copy(copies[0], c->page_size), sound_copy(copies[1], c->page_size)};
  // The usage count is a plain little-endian 32-bit number, unlike the record and page counts,
  // which store their high word first.
  std::uint32_t count[2] = {le32(&copies[0][4]), le32(&copies[1][4])};
  std::uint32_t pick = 0;
  if (sound[0] && sound[1]) {
    // Counts of 7 and 9 pick page 1. Counts of 5 and 5 pick page 0 if the pages are equal byte for
    // byte; otherwise even check's form stops, because every later field depends on the choice.
    if (count[0] == count[1] && copies[0] != copies[1]) {
      faults.add(kNotRecordManagerFile,
                 "both copies of the control record (pages 0 and 1) have "
                 "usage count " +
                     num(count[0]) + " and differ: which one is current is not known");
      return false;
    }
    pick = count[1] > count[0] ? 1 : 0;
  } else if (sound[1]) {
    pick = 1;
  }
  c->copy_page = pick;
  c->usage_count = count[pick];
  c->bytes = std::move(copies[pick]);
  return true;
}

}  // namespace

int classic_version(const std::uint8_t* first, std::size_t n) {
  if (n < 16) return 0;
  std::uint16_t page_size = le16(first + 0x08);
  // The lower bound also catches 0, which would pass the multiple-of-512 test and later be divided
  // by.
  if (page_size < 512 || page_size % 512 != 0) return 0;
  if (std::memcmp(first, kMark6, 4) == 0) return 6;
  static constexpr std::uint8_t kZero[4] = {};
  // A 5.x page begins with its own number, so page 0 begins with four zero bytes. Codes 3 and 5
  // are let through here so that read_control can name the unsupported code in its fault.
  if (std::memcmp(first, kZero, 4) == 0 && first[7] >= 3 && first[7] <= 5) return 5;
  return 0;
}

bool read_control(ByteSource& source, Control* out, Faults& faults) {
  Control& c = *out;
  std::uint8_t first[16];
  // A failed read counts as version 0, so it gets the same fault as a file of another kind.
  int version = source.read(0, sizeof first, first) ? classic_version(first, sizeof first) : 0;
  if (version == 0) {
    faults.add(kNotRecordManagerFile,
               "not a classic Btrieve file: the first page is no 5.x or 6.x control record");
    return false;
  }
  c.version = version == 6 ? Version::k6 : Version::k5;
  c.page_size = le16(first + 0x08);
  // The division drops a partial last page: 1,300 bytes in 512-byte pages give 2 whole pages and
  // 276 bytes over. Check's form notes the odd size and goes on with the 2.
  c.file_pages = source.size() / c.page_size;
  if (c.file_pages == 0) {
    faults.add(kNotRecordManagerFile, "shorter than its page size of " + num(c.page_size));
    return false;
  }
  if (source.size() % c.page_size != 0 &&
      !faults.add(kNotRecordManagerFile, "its size, " + num(source.size()) +
                                             " bytes, is no whole number of " + num(c.page_size) +
                                             "-byte pages"))
    return false;
  if (c.version == Version::k5) {
    if (!read_page(source, 0, c.page_size, &c.bytes, faults)) return false;
  } else if (!choose_copy(source, &c, faults)) {
    return false;
  }
  // The page size is at least 512, so each fixed offset read below, up to 0x107, lies inside
  // bytes.
  const std::uint8_t* p = c.bytes.data();
  c.version_code = p[7];
  c.first_free = hilo32(p + 0x10);
  c.key_count = le16(p + 0x14);
  c.record_length = le16(p + 0x16);
  c.slot_length = le16(p + 0x18);
  // High word first, each word little-endian: the bytes 00 00 00 04 give 0x0400, which is 1,024
  // records.
  c.record_count = hilo32(p + 0x1A);
  c.page_count = hilo32(p + 0x26);
  c.variable_mark = p[0x38];
  c.file_flags = le16(p + 0x106);
  c.key_table = c.version == Version::k6 ? le16(p + 0x78) : 0;
  c.variable = c.file_flags & kFlagVariable;

  // Checks after which nothing can be read stop here; the others leave check going on.
  auto note = [&](std::int16_t status, std::string text) {
    return faults.add(status, std::move(text));
  };
  if (c.version == Version::k5 && c.version_code != 4 &&
      !note(kNotRecordManagerFile, "5.x version code " + num(c.version_code) +
                                       " is not supported: only files of code 4 are known"))
    return false;
  if (std::uint16_t accelerated = le16(p + 0x0A);
      accelerated != 0 &&
      !note(kNotRecordManagerFile, "the accelerated-access flags at 0x0A are set (" +
                                       hex(accelerated) + "): such a file is not supported"))
    return false;
  if (c.version == Version::k5 && p[0x22] == 0xFF && p[0x23] == 0xFF &&
      !note(kIoError,
            "the file is marked as needing recovery (0xFFFF at 0x22): let the engine "
            "that wrote it recover it first"))
    return false;
  if (c.file_flags & kFlagCompressed) {
    note(kNotRecordManagerFile, "compressed records (file flag 0x0008) are not supported");
    return false;
  }
  if (c.version == Version::k6 && (c.file_flags & kFlagAllocationTables)) {
    note(kNotRecordManagerFile,
         "records with variable-allocation tables (file flag 0x0800) are not supported");
    return false;
  }
  if ((c.variable_mark == 0xFD || (c.file_flags & kFlagTruncate)) &&
      !note(kNotRecordManagerFile,
            "blank truncation is not supported: where a record keeps the "
            "number of blanks cut from it is not known"))
    return false;
  // Any mark but 0 counts as variable here. A disagreement stops both forms, since it leaves open
  // whether a 4-byte tail pointer follows the record in the slot.
  if ((c.variable_mark != 0) != c.variable) {
    note(kNotRecordManagerFile, "the variable-length mark at 0x38 (" + hex(c.variable_mark, 2) +
                                    ") and file flag 0x0001 disagree");
    return false;
  }
  // The copy is one byte, so only the low byte of the key count is compared.
  if (c.version == Version::k6 && p[0x76] != (c.key_count & 0xFF) &&
      !note(kNotRecordManagerFile, "the key count " + num(c.key_count) + " and its copy at 0x76 (" +
                                       num(p[0x76]) + ") differ"))
    return false;
  if (c.record_length == 0) {
    note(kInvalidRecordLength, "the record length is 0");
    return false;
  }
  // This is a lower bound: a variable 6.x record of 24 bytes needs 2 + 24 + 4 = 30. Duplicates
  // pairs may lengthen the slot, and check_duplicate_pairs in keys.cc settles the exact length
  // once the keys are known. At the upper end, a 512-byte page allows a slot of at most 506.
  std::uint32_t least = c.slot_prefix() + c.record_length + (c.variable ? 4u : 0u);
  if (c.slot_length < least || c.slot_length > c.page_size - 6) {
    note(kNotRecordManagerFile, "a record slot of " + num(c.slot_length) +
                                    " bytes cannot hold a record of " + num(c.record_length) +
                                    " bytes in a page of " + num(c.page_size));
    return false;
  }
  // Only 5.x counts physical pages; the 6.x number counts logical pages in use and cannot be held
  // against the file size.
  if (c.version == Version::k5 && c.page_count != c.file_pages &&
      !note(kNotRecordManagerFile, "the control record counts " + num(c.page_count) +
                                       " pages; the file has " + num(c.file_pages)))
    return false;
  return true;
}

}  // namespace recman::classic

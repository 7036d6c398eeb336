// Key definitions and ACS pages.
#include "recman/classic/keys.h"

#include <algorithm>
#include <cstring>

#include "recman/classic/fields.h"
#include "recman/classic/text.h"
#include "recman/recman.h"

namespace recman::classic {
namespace {

// Turns the key definitions of the control record into Key and Segment values and ties them to the
// pages they name. The work has two stages: read_keys needs only the control record and checks the
// definitions against the record and slot lengths, then read_acs_and_roots takes those keys,
// checks their root pages and loads their collating sequences through the page table and page
// window. Helpers return false for whatever cannot be used, and the loops over the keys ask
// keep_going whether to try the next one.
std::string key_name(std::size_t k) {
  return "key " + num(k);
}

// Keys are numbered from 0 but segments from 1, so the first segment of the first key reads "key 0
// segment 1".
std::string segment_name(std::size_t k, std::size_t s) {
  return "key " + num(k) + " segment " + num(s + 1);
}

// One 30-byte definition at offset in the control record.
bool read_segment(const Control& c, std::size_t offset, std::size_t k, std::size_t s, Segment* out,
                  Faults& faults) {
  // The caller must have checked that all 30 bytes from offset lie inside the page; read_key does
  // so before each call.
  const std::uint8_t* p = c.bytes.data() + offset;
  Segment& g = *out;
  g.offset = static_cast<std::uint32_t>(offset);
  g.attributes = le16(p + 0x08);
  g.stored_position = le16(p + 0x14);
  g.length = le16(p + 0x16);
  // Three bytes, bits 16-23 first: 00 02 00 is page 2. The number is used only when the segment
  // has kAttrAlternate.
  g.acs_page = page24(p + 0x19);
  g.extended_type = p[0x1C];
  g.null_value = p[0x1D];
  // 6.x counts a key's position from the start of the slot, which begins with the 2-byte
  // usage count.
  std::uint16_t prefix = c.slot_prefix();
  // Tested before the subtraction below, which would otherwise wrap: a stored 1 less the prefix of
  // 2 would become 65535.
  if (g.stored_position < prefix)
    return fail(faults, kInvalidKeyPosition,
                segment_name(k, s) + " begins at " + num(g.stored_position) +
                    ", inside the slot's usage count");
  // In a 6.x file a stored position of 4 is offset 2 in the user's record; in 5.x the prefix is 0
  // and both are the same.
  g.position = static_cast<std::uint16_t>(g.stored_position - prefix);
  if (g.length == 0) return fail(faults, kInvalidKeyLength, segment_name(k, s) + " has length 0");
  // The sum is done in int, so two 16-bit values cannot wrap round. A key has to lie in the fixed
  // part: in a record of 24 bytes, position 20 with length 4 fits and position 21 does not.
  if (g.position + g.length > c.record_length)
    return fail(faults, kInvalidKeyPosition,
                segment_name(k, s) + " (offset " + num(g.position) + ", length " + num(g.length) +
                    ") lies outside the record of " + num(c.record_length) + " bytes");
  return true;
}

bool read_key(const Control& c, std::size_t offset, std::size_t k, Key* key, Faults& faults) {
  for (std::size_t s = 0;; ++s) {
    // For 6.x the starting offset comes from the file itself, so this test must precede any access
    // to the definition. It also bounds the loop when each definition claims another one after it.
    if (offset + kKeyDefinitionSize > c.page_size)
      return fail(faults, kNotRecordManagerFile,
                  segment_name(k, s) + " would lie past the end of the control record");
    // The root, the count of unique values and the place of the duplicates pair belong to the
    // whole key and are taken from its first definition alone.
    if (s == 0) {
      const std::uint8_t* first = c.bytes.data() + offset;
      std::memcpy(key->root.data(), first, 4);
      key->unique_values = hilo32(first + 0x04);
      key->duplicates_at = le16(first + 0x12);
    }
    Segment g;
    if (!read_segment(c, offset, k, s, &g, faults)) return false;
    key->segments.push_back(g);
    // The flag means that another definition follows, so the last segment is the one without it.
    if (!(g.attributes & kAttrSegmented)) return true;
    if (c.version == Version::k5)
      return fail(faults, kNotRecordManagerFile,
                  key_name(k) +
                      " has several segments: where a 5.x file keeps the "
                      "definitions of a segmented key is not known");
    offset += kKeyDefinitionSize;
  }
}

// Each key with duplicates has an 8-byte pair after the record (and its tail pointer);
// the slot is exactly that long. False after noting each fault.
bool check_duplicate_pairs(const Control& c, const std::vector<Key>& keys, Faults& faults) {
  // Strict reading leaves the loop below at the first fault, while check's form looks at each key
  // before giving up.
  bool sound = true;
  std::vector<std::uint16_t> pairs;
  for (std::size_t k = 0; k < keys.size() && (sound || faults.keep_going()); ++k) {
    std::uint16_t a = keys[k].attributes();
    bool pair = keys[k].duplicates_at != 0;
    if ((a & kAttrDuplicates) && !pair)
      sound = fail(faults, kNotRecordManagerFile,
                   key_name(k) + " allows duplicates but has no duplicates pair in the slot");
    // A key with kAttrUnknown80 but not kAttrDuplicates may have a pair or go without one; neither
    // is a fault.
    if (!(a & (kAttrDuplicates | kAttrUnknown80)) && pair)
      sound = fail(faults, kNotRecordManagerFile,
                   key_name(k) + " is unique but has a duplicates pair in the slot");
    if (pair) pairs.push_back(keys[k].duplicates_at);
  }
  // With a pair missing or one too many, the layout test below would only report the same trouble
  // again.
  if (!sound) return false;
  // Keys may list their pairs in any order, so they are sorted before being compared with
  // consecutive places.
  std::sort(pairs.begin(), pairs.end());
  const std::uint32_t base = c.slot_prefix() + c.record_length + (c.variable ? 4u : 0u);
  // A fixed 5.x record of 74 bytes with two pairs must have them at 74 and 82 and a slot of 74 +
  // 16 = 90. Two keys naming the same place fail, as the second pair is expected 8 bytes further
  // on. Without pairs the slot must end right at base.
  bool fits = base + 8 * pairs.size() == c.slot_length;
  for (std::size_t i = 0; i < pairs.size(); ++i) fits = fits && pairs[i] == base + 8 * i;
  if (fits) return true;
  return fail(faults, kNotRecordManagerFile,
              "a record slot of " + num(c.slot_length) + " bytes does not fit the record (" +
                  num(c.record_length) + " bytes" + (c.variable ? ", a tail pointer" : "") +
                  (c.version == Version::k6 ? ", a usage count" : "") + ") and " +
                  num(pairs.size()) + " duplicates pair" + (pairs.size() == 1 ? "" : "s") +
                  " where the keys place them");
}

}  // namespace

bool read_keys(const Control& c, std::vector<Key>* keys, Faults& faults) {
  keys->clear();
  bool usable = true;
  // Definitions start at 0x110 (272), so a 512-byte page has room for (512 - 272) / 30 = 8 keys,
  // and a ninth is refused.
  if (c.version == Version::k5 &&
      kKeyDefinitions5 + kKeyDefinitionSize * c.key_count > c.page_size) {
    faults.add(kNumberOfKeys, num(c.key_count) + " key definitions do not fit the control record");
    return false;
  }
  // Only the table of 2-byte offsets is checked here; read_key checks each definition it leads to.
  if (c.version == Version::k6 && c.key_table + 2u * c.key_count > c.page_size) {
    faults.add(kNumberOfKeys, "the key attribute table at " + hex(c.key_table) +
                                  " does not fit the control record");
    return false;
  }
  for (std::size_t k = 0; k < c.key_count; ++k) {
    std::size_t offset = c.version == Version::k5 ? kKeyDefinitions5 + kKeyDefinitionSize * k
                                                  : le16(c.bytes.data() + c.key_table + 2 * k);
    Key key;
    // A key that fails may be half filled, so it is dropped and never reaches keys.
    if (!read_key(c, offset, k, &key, faults)) {
      usable = false;
      if (!faults.keep_going()) return false;
      continue;
    }
    keys->push_back(std::move(key));
  }
  // The slot layout is checked only when no key was dropped, because a dropped key's pair would be
  // missing from the sum.
  return usable && check_duplicate_pairs(c, *keys, faults);
}

namespace {

// The page of an ACS: its header (5.x page number, 6.x tag), a zero usage count, 0xAC.
bool load_acs(const Control& c, const PageTable& table, PageWindow& pages, std::uint32_t number,
              const std::string& user, Acs* out, Faults& faults) {
  // A 5.x number is already a place in the file; a 6.x number is logical and has to go through the
  // page table.
  std::uint64_t physical = number;
  if (c.version == Version::k6) {
    const PageTable::Entry* e = table.find(number, kAcsPage, user.c_str(), faults);
    if (!e) return false;
    physical = e->physical;
  }
  const std::uint8_t* page = pages.page(physical);
  if (!page)
    return fail(faults, kInvalidAcs,
                user + " names page " + num(number) + ", which " +
                    (pages.failed() ? "cannot be read" : "lies past the end of the file"));
  if (c.version == Version::k6 && !check_tag(page, number, kAcsPage, faults)) return false;
  // A 5.x page proves itself by the page number in its first four bytes; for 6.x check_tag has
  // just done the same job.
  bool own = c.version == Version::k6 || hilo32(page) == number;
  if (!own || le16(page + 4) != 0 || page[6] != 0xAC)
    return fail(
        faults, kInvalidAcs,
        user + " names page " + num(number) + ", which holds no alternate collating sequence");
  out->page = number;
  // The copy starts at the 0xAC byte, so the 8-character name is at 1 to 8 and the entry for
  // character x at 9 + x.
  std::memcpy(out->bytes.data(), page + 6, out->bytes.size());
  return true;
}

bool check_root(const Control& c, const PageTable& table, PageWindow& pages, std::size_t k,
                const Key& key, Faults& faults) {
  const std::uint8_t* root = key.root.data();
  // This has to come before the type byte is looked at, since in a 6.x root of four 0xFF bytes
  // that byte is 0xFF as well.
  if (hilo32(root) == kNone32) return true;
  const std::string user = key_name(k) + "'s root index page";
  if (c.version == Version::k6) {
    // Each key has its own page type, kIndexPage plus its number, so a root that belongs to
    // another key is refused. The type is compared in the root field, then passed to the page
    // table lookup and to the check of the page's own tag.
    const std::uint8_t type = static_cast<std::uint8_t>(kIndexPage + k);
    // The type byte sits inside the number: with type tt, the bytes 00 tt 05 00 mean logical page
    // 5.
    const std::uint32_t logical = page24(root, 1);
    if (root[1] != type)
      return fail(faults, kNotRecordManagerFile, user + " is tagged " + page_type_name(root[1]));
    const PageTable::Entry* e = table.find(logical, type, user.c_str(), faults);
    if (!e) return false;
    const std::uint8_t* page = pages.page(e->physical);
    if (!page) return fail(faults, kIoError, user + " cannot be read");
    return check_tag(page, logical, type, faults);
  }
  // 5.x: a page number; 0 taken as none too, since page 0 is the control record.
  const std::uint32_t number = hilo32(root);
  if (number == 0) return true;
  const std::uint8_t* page = pages.page(number);
  if (!page)
    return fail(faults, kNotRecordManagerFile,
                user + " is page " + num(number) + ", which " +
                    (pages.failed() ? "cannot be read" : "lies past the end of the file"));
  // The page must carry its own number and have the high bit of byte 5 clear.
  if (hilo32(page) != number || (page[5] & 0x80))
    return fail(faults, kNotRecordManagerFile,
                user + " is page " + num(number) + ", which is no index page");
  return true;
}

}  // namespace

bool read_acs_and_roots(const Control& c, const PageTable& table, PageWindow& pages,
                        std::vector<Key>& keys, std::vector<Acs>* acs, Faults& faults) {
  acs->clear();
  bool sound = true;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // In check's form a bad root does not end the work on this key: its collating sequences are
    // still loaded, so their faults show too.
    if (!check_root(c, table, pages, k, keys[k], faults)) {
      sound = false;
      if (!faults.keep_going()) return false;
    }
    for (std::size_t s = 0; s < keys[k].segments.size(); ++s) {
      Segment& g = keys[k].segments[s];
      if (!(g.attributes & kAttrAlternate)) continue;
      // Segments that name the same page share one entry: if two keys both name page 1, it is
      // loaded once and both get the same index. A page that failed to load is not remembered, so
      // the next segment naming it tries again.
      for (std::size_t i = 0; i < acs->size() && g.acs < 0; ++i)
        if ((*acs)[i].page == g.acs_page) g.acs = static_cast<int>(i);
      if (g.acs >= 0) continue;
      Acs a;
      if (!load_acs(c, table, pages, g.acs_page,
                    segment_name(k, s) + "'s alternate collating sequence", &a, faults)) {
        sound = false;
        if (!faults.keep_going()) return false;
        continue;
      }
      // The index is taken before the push, so the first sequence gets 0. An index also stays good
      // when the vector grows and moves its elements.
      g.acs = static_cast<int>(acs->size());
      acs->push_back(a);
    }
  }
  return sound;
}

}  // namespace recman::classic

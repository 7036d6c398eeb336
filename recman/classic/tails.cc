// Variable-length tails.
#include "recman/classic/tails.h"

#include <array>
#include <unordered_set>

#include "recman/classic/fields.h"
#include "recman/classic/text.h"
#include "recman/recman.h"

namespace recman::classic {
namespace {

// Follows a record's chain of fragments through the variable pages and appends their bytes to the
// record. read_tail holds the current 4-byte pointer; find_fragment turns its page and fragment
// number into a range of bytes inside that page, and a continuing fragment's first 4 bytes become
// the next pointer. A Fragment only points into the page the PageWindow gave, so its bytes are
// copied out before the next page is asked for. A fault ends the walk with false, and the record
// may by then hold part of the tail.
constexpr std::uint16_t kUnusedFragment = 0xFFFF;
constexpr std::uint16_t kContinues = 0x8000;
constexpr std::size_t kFragmentsFrom = 12;  // after the header, 4 bytes and the slot count
// A chain longer than this cannot make a record of 65,535 bytes, even of fragments that
// carry a pointer and one byte; one that is longer loops.
constexpr std::size_t kMostFragments = kLongestRecord + 1;

// Four FF bytes stand for no pointer: in the record slot they mean there is no tail, in a fragment
// that the chain ends there.
bool all_ff(const std::uint8_t* p) {
  return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
}

// A view into the page, not a copy. When continues is set, length still counts the 4 pointer bytes
// at the front; read_tail takes them off.
struct Fragment {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  bool continues = false;
};

// Fragment n of variable page number (5.x physical, 6.x logical): its bytes and length.
bool find_fragment(const Control& c, const PageTable& table, PageWindow& pages,
                   std::uint32_t number, std::uint8_t n, const RecordName& what, Fragment* out,
                   Faults& faults) {
  auto where = [&] { return what.text() + ": fragment " + num(n) + " of page " + num(number); };
  std::uint64_t physical = number;
  // A 6.x pointer names a logical page. The entry at that index is used directly when it is a
  // variable page; otherwise table.find looks for it, and the text for its fault line is built
  // only then.
  if (c.version == Version::k6) {
    const PageTable::Entry* e =
        number < table.entries.size() && table.entries[number].type == kVariablePage
            ? &table.entries[number]
            : table.find(number, kVariablePage, (what.text() + "'s tail").c_str(), faults);
    if (!e) return false;
    physical = e->physical;
  }
  const std::uint8_t* page = physical > 0 ? pages.page(physical) : nullptr;
  if (physical == 0) return fail(faults, kNotRecordManagerFile, where() + ": the control record");
  if (!page)
    return fail(faults, kNotRecordManagerFile,
                where() + (pages.failed() ? " cannot be read" : ": past the end of the file"));
  if (c.version == Version::k6) {
    if (!check_tag(page, number, kVariablePage, faults)) return false;
  } else if (hilo32(page) != number || (page[5] & 0x80)) {
    return fail(faults, kNotRecordManagerFile, where() + ": the page is no variable-record page");
  }
  const std::size_t size = c.page_size;
  const std::size_t count = le16(page + 10);
  // This must come before any use of slot(), which counts down from the page's end and with a
  // false count would reach outside the page. The table has count + 1 slots, the last one giving
  // the start of the free space: a 512-byte page holds at most 249 fragments, as 12 + 2 * 250 =
  // 512.
  if (kFragmentsFrom + 2 * (count + 1) > size)
    return fail(faults, kNotRecordManagerFile,
                where() + ": the page claims " + num(count) + " fragments, more than fit");
  if (n >= count)
    return fail(faults, kNotRecordManagerFile,
                where() + ": the page has only " + num(count) + " fragment slots");
  auto slot = [&](std::size_t i) { return le16(page + size - 2 - 2 * i); };
  const std::uint16_t own = slot(n);
  // Compared before bit 15 is masked off, since the unused mark has that bit set too and would
  // otherwise pass for a continuing fragment at offset 0x7FFF.
  if (own == kUnusedFragment)
    return fail(faults, kNotRecordManagerFile, where() + ": the fragment is not in use");
  const std::size_t table_start = size - 2 * (count + 1);
  const std::size_t start = own & 0x7FFF;
  // The end: the next fragment in use, or the start of the free space.
  std::size_t end = slot(count) & 0x7FFF;
  // With slots 12, unused, 40 and free space from 90, fragment 0 runs from 12 to 40 and fragment 2
  // from 40 to 90.
  for (std::size_t i = n + 1u; i < count; ++i) {
    if (slot(i) != kUnusedFragment) {
      end = slot(i) & 0x7FFF;
      break;
    }
  }
  // Fragments are taken to lie in the order of their numbers; a page where they do not
  // (one compacted in another order, perhaps) is not read.
  std::size_t before = kFragmentsFrom;
  for (std::size_t i = n; i-- > 0;) {
    if (slot(i) != kUnusedFragment) {
      before = slot(i) & 0x7FFF;
      break;
    }
  }
  // Keeps end - start from wrapping below zero and, as before begins at 12, keeps the fragment out
  // of the page header. An empty fragment (start equal to end) passes.
  if (start < before || end < start)
    return fail(faults, kNotRecordManagerFile,
                where() +
                    ": fragments that do not lie in the order of their numbers are "
                    "not supported");
  // As start is not past end, this one test keeps both inside the data area, clear of the slot
  // table.
  if (end > table_start)
    return fail(
        faults, kNotRecordManagerFile,
        where() + " runs past its page's data (to " + num(end) + " of " + num(table_start) + ")");
  out->bytes = page + start;
  out->length = end - start;
  out->continues = own & kContinues;
  return true;
}

}  // namespace

std::string RecordName::text() const {
  return "record " + num(number) + " (" + (logical ? "logical page " : "page ") + num(page) +
         " slot " + num(slot) + ")";
}

bool read_tail(const Control& c, const PageTable& table, PageWindow& pages,
               const std::uint8_t* pointer, const RecordName& what,
               std::vector<std::uint8_t>* record, Faults& faults) {
  if (all_ff(pointer)) return true;
  // A copy, because each continuing fragment overwrites it with the next pointer.
  std::uint8_t at[4] = {pointer[0], pointer[1], pointer[2], pointer[3]};
  // The fragments met so far, to tell a loop: most tails have a few, held without
  // allocating; a set takes the rest.
  std::array<std::uint64_t, 8> first{};
  std::unordered_set<std::uint64_t> more;
  // Both asks and records, so it is called once per fragment, with the number of ids stored so
  // far. That number keeps the still zero entries of first from matching; from the ninth fragment
  // on, ids go into the set.
  auto seen_before = [&](std::size_t fragments, std::uint64_t id) {
    for (std::size_t i = 0; i < fragments && i < first.size(); ++i)
      if (first[i] == id) return true;
    if (fragments < first.size()) {
      first[fragments] = id;
      return false;
    }
    return !more.insert(id).second;
  };
  for (std::size_t fragments = 0;; ++fragments) {
    std::uint32_t number = page24(at);
    std::uint8_t n = at[3];
    // A pointer of four FF bytes has ended the walk before this point, so what is caught here is
    // one that is only partly FF, such as page 5 fragment 255.
    if (number == kNoPage24 || n == 0xFF)
      return fail(faults, kNotRecordManagerFile,
                  what.text() + ": a tail pointer names page " + num(number) + " fragment " +
                      num(n) + ", which cannot be");
    if (fragments >= kMostFragments || seen_before(fragments, std::uint64_t{number} << 8 | n))
      return fail(faults, kNotRecordManagerFile,
                  what.text() + ": its tail's chain of fragments loops");
    Fragment f;
    if (!find_fragment(c, table, pages, number, n, what, &f, faults)) return false;
    const std::uint8_t* data = f.bytes;
    std::size_t length = f.length;
    if (f.continues) {
      if (length < 4)
        return fail(faults, kNotRecordManagerFile,
                    what.text() + ": fragment " + num(n) + " of page " + num(number) +
                        " is too short for its next pointer");
      std::copy(data, data + 4, at);
      data += 4;
      length -= 4;
    } else if (c.version == Version::k6) {
      return fail(faults, kNotRecordManagerFile,
                  what.text() +
                      ": its tail ends in a fragment without a pointer; how a 6.x "
                      "tail ends is not known, so such tails are not supported");
    }
    // The size includes the fixed part already in record, and the test comes before the insert, so
    // a tail may fill the record to exactly 65,535 bytes but not beyond.
    if (record->size() + length > kLongestRecord)
      return fail(
          faults, kNotRecordManagerFile,
          what.text() + ": its tail makes it longer than " + num(kLongestRecord) + " bytes");
    record->insert(record->end(), data, data + length);
    // A 5.x chain ends either way. In 6.x the branch above has refused a fragment without a
    // pointer, so only the FF pointer ends it.
    if (!f.continues || all_ff(at)) return true;
  }
}

}  // namespace recman::classic

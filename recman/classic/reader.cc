// The reader: opening a classic file and walking its data pages.
#include "recman/classic/reader.h"

#include <algorithm>
#include <cstring>

#include "recman/classic/fields.h"
#include "recman/classic/tails.h"
#include "recman/classic/text.h"
#include "recman/recman.h"

namespace recman::classic {
namespace {

// The scan reads data pages in large pieces; pages reached through pointers (tails, the
// free chain, ACS and roots) come through a smaller window of their own.
constexpr std::size_t kScanWindow = 256 * 1024;
constexpr std::size_t kPointerWindow = 32 * 1024;

bool all_zero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

std::string slot_name(std::uint64_t page, std::uint32_t slot) {
  return "page " + num(page) + " slot " + num(slot);
}

// One bit per record slot of the file, set for the slots on a free chain.
class SlotBits {
 public:
  void reset(std::uint64_t slots) { bits_.assign(static_cast<std::size_t>((slots + 63) / 64), 0); }
  bool empty() const { return bits_.empty(); }
  bool test(std::uint64_t i) const { return !bits_.empty() && (bits_[i / 64] >> (i % 64)) & 1; }
  void set(std::uint64_t i) { bits_[i / 64] |= std::uint64_t{1} << (i % 64); }

 private:
  std::vector<std::uint64_t> bits_;
};

}  // namespace

struct Reader::Impl {
  Reader& r;
  const Control& c;
  PageWindow scan, pointers;
  std::uint32_t per_page;  // record slots per data page
  std::vector<std::uint8_t> record;
  SlotBits chained;                                           // 5.x
  std::vector<std::pair<std::uint32_t, std::uint32_t>> free;  // 6.x: (address, next)

  explicit Impl(Reader& reader)
      : r(reader),
        c(reader.control_),
        scan(reader.source_, c.page_size, kScanWindow),
        pointers(reader.source_, c.page_size, kPointerWindow, &scan),
        per_page((c.page_size - 6u) / c.slot_length) {
    record.reserve(kLongestRecord);
  }

  bool sound = true;  // no fault yet

  // Notes a fault; true when the walk goes on (check's form).
  bool bad(std::int16_t status, std::string text) {
    sound = false;
    return r.faults_.add(status, std::move(text));
  }
  bool going() const { return sound || r.faults_.keep_going(); }
  // Notes a fault that ends the walk (or the check it is part of).
  bool stop(std::int16_t status, std::string text) {
    bad(status, std::move(text));
    return false;
  }

  // 5.x: marks the slots of the deleted-slot chain that begins in the control record. A
  // fault ends the chain where it is.
  void walk_free_chain() {
    if (c.first_free == kNone32) return;
    chained.reset(c.file_pages * per_page);
    for (std::uint32_t at = c.first_free; at != kNone32;) {
      std::uint64_t page = at / c.page_size, offset = at % c.page_size;
      auto where = [at] { return "the free-slot chain points at " + hex(at, 8); };
      if (page == 0 || page >= c.file_pages || offset < 6 || (offset - 6) % c.slot_length != 0 ||
          (offset - 6) / c.slot_length >= per_page) {
        bad(kNotRecordManagerFile, where() + ", which is no record slot");
        return;
      }
      const std::uint8_t* p = pointers.page(page);
      if (!p) {
        bad(kIoError, where() + ", whose page cannot be read");
        return;
      }
      if (!(p[5] & 0x80)) {
        bad(kNotRecordManagerFile, where() + ", outside a data page");
        return;
      }
      std::uint64_t index = page * per_page + (offset - 6) / c.slot_length;
      if (chained.test(index)) {
        bad(kNotRecordManagerFile, where() + " again: it loops");
        return;
      }
      chained.set(index);
      at = hilo32(p + offset);
    }
  }

  // The record in slot, with its tail, as data and size; false when it could not be read.
  // A fixed record is given where it lies in the page.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool take(const std::uint8_t* slot, const RecordName& name) {
    const std::uint8_t* user = slot + c.slot_prefix();
    if (!c.variable) {
      data = user;
      size = c.record_length;
      return true;
    }
    record.assign(user, user + c.record_length);
    if (!read_tail(c, r.table_, pointers, user + c.record_length, name, &record, r.faults_)) {
      sound = false;
      return false;
    }
    r.walk_.tail_bytes += record.size() - c.record_length;
    data = record.data();
    size = record.size();
    return true;
  }

  // Gives the record just taken; false when the sink says stop.
  bool give(const Sink& sink, std::uint64_t page, std::uint32_t slot) {
    ++r.walk_.records;
    return sink(Record{r.walk_.records, page, slot, data, size});
  }

  bool walk5(const Sink& sink) {
    walk_free_chain();
    if (!going()) return false;
    std::uint64_t taken = 0;
    for (std::uint64_t n = 1; n < c.file_pages; ++n) {
      const std::uint8_t* p = scan.page(n);
      if (!p) return stop(kIoError, "page " + num(n) + " cannot be read");
      if (!(p[5] & 0x80)) continue;
      if (hilo32(p) != n) {
        if (!bad(kNotRecordManagerFile,
                 "data page " + num(n) + " names itself page " + num(hilo32(p))))
          return false;
        continue;
      }
      ++r.walk_.data_pages;
      for (std::uint32_t s = 0; s < per_page; ++s) {
        const std::uint8_t* slot = p + 6 + std::size_t{s} * c.slot_length;
        if (chained.test(n * per_page + s)) {
          ++r.walk_.free_slots;
          continue;
        }
        if (taken < c.record_count) {
          ++taken;
          if (!take(slot, {taken, n, s, false})) {
            if (!going()) return false;
            continue;
          }
          if (!give(sink, n, s)) return false;
        } else if (all_zero(slot, c.slot_length)) {
          ++r.walk_.unused_slots;  // laid out with its page, never used
        } else if (!bad(kNotRecordManagerFile,
                        slot_name(n, s) + ", after the " + num(c.record_count) +
                            " records the control record counts, holds data and is on no "
                            "free chain")) {
          return false;
        }
      }
    }
    if (taken < c.record_count)
      bad(kNotRecordManagerFile, "the control record counts " + num(c.record_count) +
                                     " records; the data pages hold " + num(taken));
    return sound;
  }

  bool walk6(const Sink& sink) {
    std::uint64_t taken = 0;
    const std::vector<PageTable::Entry>& entries = r.table_.entries;
    for (std::uint32_t n = 1; n < entries.size(); ++n) {
      if (entries[n].type != kDataPage) continue;
      const std::uint8_t* p = scan.page(entries[n].physical);
      if (!p) return stop(kIoError, "logical page " + num(n) + " cannot be read");
      if (!check_tag(p, n, kDataPage, r.faults_)) {
        sound = false;
        if (!going()) return false;
        continue;
      }
      if (!(p[5] & 0x80)) {
        if (!bad(kNotRecordManagerFile,
                 "logical page " + num(n) + " is a data page by the page table, not by its header"))
          return false;
        continue;
      }
      ++r.walk_.data_pages;
      for (std::uint32_t s = 0; s < per_page; ++s) {
        const std::size_t offset = 6 + std::size_t{s} * c.slot_length;
        const std::uint8_t* slot = p + offset;
        if (le16(slot) == 0) {
          if (all_zero(slot, c.slot_length)) {
            ++r.walk_.unused_slots;
          } else {
            ++r.walk_.free_slots;
            free.emplace_back(static_cast<std::uint32_t>(n * c.page_size + offset),
                              hilo32(slot + 2));
          }
          continue;
        }
        if (++taken > c.record_count &&
            !bad(kNotRecordManagerFile, "logical " + slot_name(n, s) +
                                            " holds a record after the " + num(c.record_count) +
                                            " the control record counts"))
          return false;
        if (!take(slot, {taken, n, s, true})) {
          if (!going()) return false;
          continue;
        }
        if (!give(sink, entries[n].physical, s)) return false;
      }
    }
    if (taken < c.record_count &&
        !bad(kNotRecordManagerFile, "the control record counts " + num(c.record_count) +
                                        " records; the data pages hold " + num(taken)))
      return false;
    check_free_chains();
    return sound;
  }

  // 6.x free slots chain through each other: every link names a free slot, no slot is
  // named twice, and following the links from the slots that none names reaches them all.
  bool check_free_chains() {
    std::sort(free.begin(), free.end());
    std::vector<std::uint8_t> named(free.size(), 0);
    auto index_of = [&](std::uint32_t address) -> std::size_t {
      auto it =
          std::lower_bound(free.begin(), free.end(), std::make_pair(address, std::uint32_t{0}));
      return it != free.end() && it->first == address ? static_cast<std::size_t>(it - free.begin())
                                                      : free.size();
    };
    std::vector<std::size_t> next(free.size(), free.size());
    for (std::size_t i = 0; i < free.size(); ++i) {
      if (free[i].second == kNone32) continue;
      std::size_t j = index_of(free[i].second);
      auto where = [&] {
        return "the free slot at " + hex(free[i].first, 8) + " points at " + hex(free[i].second, 8);
      };
      if (j == free.size()) return stop(kNotRecordManagerFile, where() + ", no free slot");
      if (named[j]++) return stop(kNotRecordManagerFile, where() + ", as another does");
      next[i] = j;
    }
    std::vector<std::uint8_t> reached(free.size(), 0);
    for (std::size_t i = 0; i < free.size(); ++i) {
      if (named[i]) continue;
      for (std::size_t j = i; j < free.size() && !reached[j]; j = next[j]) reached[j] = 1;
    }
    for (std::size_t i = 0; i < free.size(); ++i)
      if (!reached[i])
        return stop(kNotRecordManagerFile,
                    "the free-slot chain through " + hex(free[i].first, 8) + " loops");
    return true;
  }
};

Reader::Reader(ByteSource& source, Faults& faults) : source_(source), faults_(faults) {}
Reader::~Reader() = default;

bool Reader::open() {
  if (!read_control(source_, &control_, faults_)) return false;
  if (control_.version == Version::k6 && !read_page_table(source_, control_, &table_, faults_))
    return false;
  keys_sound_ = read_keys(control_, &keys_, faults_);
  if (!keys_sound_ && !faults_.keep_going()) return false;
  if (keys_sound_) {
    PageWindow pages(source_, control_.page_size, kPointerWindow);
    keys_sound_ = read_acs_and_roots(control_, table_, pages, keys_, &acs_, faults_);
    if (!keys_sound_ && !faults_.keep_going()) return false;
  }
  opened_ = true;
  return faults_.empty() || faults_.keep_going();
}

bool Reader::records(const Sink& sink) {
  if (!opened_) return false;
  walk_ = {};
  Impl walker(*this);
  return control_.version == Version::k5 ? walker.walk5(sink) : walker.walk6(sink);
}

}  // namespace recman::classic

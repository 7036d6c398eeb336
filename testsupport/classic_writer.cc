// The writer of classic files: layout, then the bytes of each page.
#include "testsupport/classic_writer.h"

#include <algorithm>
#include <cassert>
#include <set>

#include "testsupport/classic_writer_impl.h"

namespace testsupport::classic {

// Lays out a classic file in memory and returns it as one string of bytes. write_classic hands the
// spec to a Writer, whose run() sizes the slots, numbers the index, ACS and data pages, gives each
// record a slot and places its tail in fragments. It then links equal key values and sets the page
// count, and pages() produces the bytes from this shared state. The order matters, since links and
// free chains are made of slot addresses, which exist only once data pages have numbers.
void put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// High word first, but low byte first within each word: 24,724 (0x6094) becomes 00 00 94 60.
void put_hilo32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xFFFF);
}

void put_le32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The top byte of the page goes at the given offset and the low word follows after gap bytes; page
// 1107 (0x0453) without a gap gives 00 53 04.
void put_page24(std::string& b, std::size_t at, std::uint32_t page, int gap) {
  b[at] = static_cast<char>((page >> 16) & 0xFF);
  put16(b, at + 1 + static_cast<std::size_t>(gap), page & 0xFFFF);
}

std::array<std::uint8_t, 256> upper_case_table() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
  return t;
}

namespace detail {

// Slot offsets count from the start of the page, while bytes begins after its first 12 bytes,
// hence the 12 added here and taken off again in place_tail.
std::uint32_t Writer::fragment_on(std::uint32_t page, std::string data, bool pointer) {
  VariablePage& v = variable_[page];
  v.slots.emplace_back(static_cast<std::uint16_t>(12 + v.bytes.size()), pointer);
  v.bytes += data;
  return static_cast<std::uint32_t>(v.slots.size() - 1);
}

// Fills the current page while the tail fits whole; a tail that does not fit starts in
// what is left of the page (when a pointer and a byte fit) and goes on in fresh pages.
// 6.x fragments all begin with a pointer, the last one FF FF FF FF.
std::vector<Fragment> Writer::auto_tail(const std::string& tail) {
  std::vector<Fragment> out;
  std::size_t at = 0;
  const std::size_t end_pointer = six() ? 4 : 0;
  if (next_variable_ == 0) next_variable_ = new_page();
  while (at < tail.size()) {
    VariablePage& v = variable_[next_variable_];
    std::size_t left = tail.size() - at, space = room(v);
    // In 6.x even the last fragment needs 4 bytes more than its data, for the end pointer.
    if (left + end_pointer <= space) {
      out.push_back({next_variable_, 0, tail.substr(at), six()});
      at = tail.size();
    } else if (space >= 5) {
      out.push_back({next_variable_, 0, tail.substr(at, space - 4), true});
      at += space - 4;
    } else {
      // Nothing was placed, so the loop tries again on the new page; it relies on a new page
      // having room for at least 5 bytes.
      next_variable_ = new_page();
      continue;
    }
    out.back().index = static_cast<std::uint16_t>(
        fragment_on(next_variable_, std::string(out.back().pointer ? 4 : 0, '\0') + out.back().data,
                    out.back().pointer));
  }
  return out;
}

// Works in two passes: all fragments are placed with zeroed pointers, then the pointers are filled
// in, because the next fragment's page and number are unknown until it is placed.
void Writer::place_tail(std::size_t r) {
  const std::string& rec = s_.records[r];
  if (!s_.variable || rec.size() <= s_.record_length) return;
  std::string tail = rec.substr(s_.record_length);
  std::vector<Fragment> frags;
  if (auto pin = s_.pinned_tails.find(r); pin != s_.pinned_tails.end()) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < pin->second.size(); ++i) {
      bool pointer = i + 1 < pin->second.size();
      // Pinned sizes include the pointer: 148, 496 and 364 make 1,008 bytes, less two pointers of
      // 4, for a tail of 1,000.
      std::size_t n = pin->second[i].second - (pointer ? 4u : 0u);
      frags.push_back({pin->second[i].first, 0, tail.substr(at, n), pointer});
      frags.back().index = static_cast<std::uint16_t>(fragment_on(
          frags.back().page, std::string(pointer ? 4 : 0, '\0') + frags.back().data, pointer));
      at += n;
    }
    assert(at == tail.size());
  } else {
    frags = auto_tail(tail);
  }
  // Each pointer names the next fragment: page bits 16-23, 0-7, 8-15, fragment number.
  auto pointer_to = [](const Fragment& f) {
    std::string b(4, '\0');
    put_page24(b, 0, f.page);
    b[3] = static_cast<char>(f.index);
    return b;
  };
  tail_pointer_[r] = pointer_to(frags.front());
  for (std::size_t i = 0; i < frags.size(); ++i) {
    if (!frags[i].pointer) continue;
    VariablePage& v = variable_[frags[i].page];
    std::size_t at = v.slots[frags[i].index].first - 12u;
    v.bytes.replace(at, 4,
                    i + 1 < frags.size() ? pointer_to(frags[i + 1]) : std::string(4, '\xFF'));
  }
}

// Builds a value for telling equal keys apart from different ones, and reports whether the record
// is left out of the key. Null is judged on the raw bytes, before the ACS changes them.
std::string Writer::key_bytes(const KeySpec& k, const std::string& record, bool* null) const {
  std::string out;
  bool all_null = true, any_null = false;
  for (const SegmentSpec& g : k.segments) {
    std::string part = record.substr(g.position, g.length);
    bool is_null = std::all_of(part.begin(), part.end(), [&](char ch) {
      return static_cast<std::uint8_t>(ch) == g.null_value;
    });
    all_null = all_null && is_null;
    any_null = any_null || is_null;
    if (g.acs >= 0)
      for (char& ch : part)
        ch = static_cast<char>(
            s_.acs[static_cast<std::size_t>(g.acs)].table[static_cast<std::uint8_t>(ch)]);
    if (g.extended_type == 11 && (g.attributes & 0x0100))  // zstring: up to the zero byte
      part = part.substr(0, part.find('\0'));
    // The closing byte marks where a segment ends, since a zstring may have been cut short.
    out += part + '\x01';
  }
  // The first segment's attributes decide for the whole key: 0x0008 leaves a record out when all
  // segments are null, 0x0200 when at least one is.
  std::uint16_t a = k.segments.front().attributes;
  *null = ((a & 0x0008) && all_null) || ((a & 0x0200) && any_null);
  return out;
}

std::string Writer::run() {
  prefix_ = six() ? 2 : 0;
  // For sample C this gives 2 + 128 + 4 = 134, where the first duplicates pair goes; one pair
  // makes the slot 142 bytes, and 4,090 / 142 gives 28 slots a page.
  std::uint32_t base = prefix_ + s_.record_length + (s_.variable ? 4u : 0u), pairs = 0;
  for (const KeySpec& k : s_.keys)
    pair_at_.push_back(k.segments.front().attributes & 0x0001
                           ? static_cast<std::uint16_t>(base + 8 * pairs++)
                           : std::uint16_t{0});
  slot_length_ = base + 8 * pairs;
  per_page_ = (s_.page_size - 6u) / slot_length_;
  const auto keys = static_cast<std::uint32_t>(s_.keys.size());
  const auto acs = static_cast<std::uint32_t>(s_.acs.size());
  if (six()) {
    first_acs_ = 1;
    first_index_ = 1 + acs;
    first_data_ = first_index_ + keys;
  } else {
    first_index_ = 1;
    first_acs_ = 1 + keys;
    first_data_ = first_acs_ + acs;
  }
  const std::size_t total = s_.records.size() + s_.free_slots.size();
  const auto data_pages = static_cast<std::uint32_t>((total + per_page_ - 1) / per_page_);
  // npos marks a slot without a record, whether deleted or never used.
  slot_record_.assign(std::size_t{data_pages} * per_page_, std::string::npos);
  for (const std::string& r : s_.records) {
    assert(r.size() >= s_.record_length);
    assert(s_.variable || r.size() == s_.record_length);
    (void)r;
  }
  for (const auto& [r, frags] : s_.pinned_tails)
    for (const auto& f : frags) pinned_pages_.insert(f.first);
  tail_pointer_.assign(s_.records.size(), std::string(4, '\xFF'));
  std::set<std::size_t> free(s_.free_slots.begin(), s_.free_slots.end());
  next_page_ = first_data_;
  // o counts slots and r records, so a free slot advances only o: with slot 1 free, records 0 and
  // 1 take slots 0 and 2. Free slots must be distinct and below total, or r would run past the
  // last record.
  for (std::size_t o = 0, r = 0; o < total; ++o) {
    if (o % per_page_ == 0) data_page_.push_back(new_page());
    if (free.count(o)) continue;
    slot_record_[o] = r;
    address_.push_back(slot_address(o));
    place_tail(r++);
  }
  // The chain follows the order of free_slots, not slot order: {5, 2} makes slot 5 name slot 2,
  // which ends it.
  for (std::size_t i = 0; i < s_.free_slots.size(); ++i)
    free_next_[s_.free_slots[i]] =
        i + 1 < s_.free_slots.size() ? slot_address(s_.free_slots[i + 1]) : kNone;
  neighbours_.assign(s_.keys.size(), {});
  for (std::size_t k = 0; k < s_.keys.size(); ++k) {
    // Holds the latest record seen for each key value, so equal values are chained in record
    // order. In sample B, key 0 repeats every 64 records, so record 64 links back to record 0 and
    // 64 distinct values are counted.
    std::map<std::string, std::size_t> last;
    auto& n = neighbours_[k];
    n.assign(s_.records.size(), {kNone, kNone});
    for (std::size_t r = 0; r < s_.records.size(); ++r) {
      bool null = false;
      std::string v = key_bytes(s_.keys[k], s_.records[r], &null);
      if (null) continue;
      auto [it, fresh] = last.emplace(v, r);
      if (!fresh) {
        n[r].first = address_[it->second];
        n[it->second].second = address_[r];
        it->second = r;
      }
    }
    unique_.push_back(static_cast<std::uint32_t>(last.size()));
  }
  pages_ = next_page_;
  // Pinned tails can lie beyond the last page handed out; page 1107 alone requires 1,108 pages. In
  // 5.x, total_pages can raise the count further.
  if (!variable_.empty()) pages_ = std::max(pages_, variable_.rbegin()->first + 1);
  if (!six()) pages_ = std::max(pages_, s_.total_pages);
  for (std::uint32_t d : data_page_) p_.data_page_numbers.push_back(physical(d));
  p_.first_data_page = data_page_.empty() ? 0 : physical(data_page_.front());
  p_.data_pages = data_pages;
  p_.slot_length = slot_length_;
  p_.slots_per_page = per_page_;
  p_.first_variable_page = variable_.empty() ? 0 : physical(variable_.begin()->first);
  p_.variable_pages = static_cast<std::uint32_t>(variable_.size());
  p_.logical_offset = six() ? 3 : 0;
  p_.first_acs_page = physical(first_acs_);
  return pages();
}

}  // namespace detail

std::string write_classic(const FileSpec& spec, Placed* placed) {
  Placed ignored;
  detail::Writer w(spec, placed ? placed : &ignored);
  return w.run();
}

std::string write_classic(const FileSpec& spec) {
  return write_classic(spec, nullptr);
}

}  // namespace testsupport::classic

// The bytes of the pages the classic writer lays out.
#include <algorithm>

#include "testsupport/classic_writer_impl.h"

namespace testsupport::classic::detail {

// Builds the six bytes that open a 6.x page. The page number is written with a gap of one byte,
// which the type then fills, and the usage count follows at offset 4.
void Writer::tag(std::string& page, std::uint32_t logical, std::uint8_t type, std::uint16_t usage) {
  put_page24(page, 0, logical, 1);
  page[1] = static_cast<char>(type);
  put16(page, 4, usage);
}

// Expects a zeroed page and a finished layout, because page numbers, slot sizes and slot addresses
// are read from it. Fields left alone here stay zero.
void Writer::control_record(std::string& page) {
  const std::uint32_t P = s_.page_size;
  if (six()) {
    page.replace(0, 4, std::string("FC\0\0", 4));
    put_le32(page, 4, 1);  // the usage count: this copy is current
  } else {
    put16(page, 4, s_.usage5);
    page[7] = 4;  // the version code
  }
  put16(page, 0x08, P);
  put_hilo32(page, 0x0C, kNone);
  // 5.x starts its free chain here; 6.x, or a file without free slots, stores kNone. With 512-byte
  // pages and 50-byte slots, slot 2 of data page 3 has the address 3 * 512 + 6 + 2 * 50 = 1642.
  std::uint32_t first_free = kNone;
  if (!six() && !s_.free_slots.empty()) first_free = slot_address(s_.free_slots.front());
  put_hilo32(page, 0x10, first_free);
  put16(page, 0x14, static_cast<std::uint32_t>(s_.keys.size()));
  put16(page, 0x16, s_.record_length);
  put16(page, 0x18, slot_length_);
  put_hilo32(page, 0x1A, static_cast<std::uint32_t>(s_.records.size()));
  if (six()) put16(page, 0x22, 0xFFFF);  // as in a sound 6.x file
  // In 6.x this counts logical pages, the unused number 0 included, so it is three less than the
  // pages in the file.
  put_hilo32(page, 0x26, pages_);
  if (s_.variable) {
    page[0x38] = '\xFF';
    if (six()) page.replace(0x38, 4, 4, '\xFF');
  }
  if (six()) {
    // Adding eight blanks before cutting gives exactly 8 bytes for a short name too, so the
    // replacement leaves the page length unchanged.
    if (!s_.acs.empty()) page.replace(0x3C, 8, (s_.acs[0].name + "        ").substr(0, 8));
    std::size_t segments = 0;
    for (const KeySpec& k : s_.keys) segments += k.segments.size();
    page[0x76] = static_cast<char>(s_.keys.size());
    page[0x77] = static_cast<char>(segments);
  }
  put16(page, 0x106, s_.variable ? 0x0001 : 0);
  key_definitions(page);
}

void Writer::key_definitions(std::string& page) {
  std::size_t at = 0x110, segments = 0;
  for (const KeySpec& k : s_.keys) segments += k.segments.size();
  // Definitions take 30 bytes per segment, so with three segments the table starts at 272 + 90 =
  // 362 unless the spec places it elsewhere.
  const std::size_t table = s_.key_table ? s_.key_table : 0x110 + 30 * segments;
  if (six()) put16(page, 0x78, static_cast<std::uint32_t>(table));
  for (std::size_t k = 0; k < s_.keys.size(); ++k) {
    const KeySpec& key = s_.keys[k];
    // Stored before the segment loop moves at on: if key 0 has two segments, key 1's entry is 272
    // + 60 = 332.
    if (six()) put16(page, table + 2 * k, static_cast<std::uint32_t>(at));
    std::uint32_t key_length = 0, unique = unique_[k];
    for (const SegmentSpec& g : key.segments) key_length += g.length;
    for (std::size_t g = 0; g < key.segments.size(); ++g, at += 30) {
      const SegmentSpec& seg = key.segments[g];
      bool first = g == 0, last = g + 1 == key.segments.size();
      if (first && six()) {
        std::string t(4, '\0');
        tag(t, first_index_ + static_cast<std::uint32_t>(k), static_cast<std::uint8_t>(0x80 + k),
            0);
        page.replace(at, 4, t.substr(0, 4));
      } else if (first) {
        put_hilo32(page, at, first_index_ + static_cast<std::uint32_t>(k));
      }
      put_hilo32(page, at + 0x04, unique);
      put16(page, at + 0x08, last ? seg.attributes & ~0x0010u : seg.attributes | 0x0010u);
      if (first) put16(page, at + 0x0A, key_length);
      // An entry is the key value plus 4 bytes, or 8 with duplicates. A 10-byte key with
      // duplicates takes 18, so a 512-byte page holds 496 / 18 = 27 entries, and half of that
      // rounds down to 13.
      const std::uint32_t entry = key_length + 4 + ((seg.attributes & 1) ? 4 : 0);
      put16(page, at + 0x0C, entry);
      put16(page, at + 0x0E, (s_.page_size - 16) / entry);
      put16(page, at + 0x10, (s_.page_size - 16) / entry / 2);
      put16(page, at + 0x12, pair_at_[k]);
      // Key positions are counted from the start of the slot, while the spec counts from the start
      // of the record, which lies prefix_ bytes in.
      put16(page, at + 0x14, seg.position + prefix_);
      put16(page, at + 0x16, seg.length);
      if (six()) page[at + 0x18] = static_cast<char>(first ? 0x80 + k : 0);
      if (seg.acs >= 0)
        put_page24(page, at + 0x19, first_acs_ + static_cast<std::uint32_t>(seg.acs));
      page[at + 0x1C] = static_cast<char>(seg.extended_type);
      page[at + 0x1D] = static_cast<char>(seg.null_value);
    }
  }
}

void Writer::data_page(std::string& page, std::uint32_t number, std::size_t first) {
  if (six())
    tag(page, number, 'D', 0x8000);
  else {
    put_hilo32(page, 0, number);
    put16(page, 4, 0x8001);
  }
  // The duplicates pairs: each record's neighbours with the same value, in record order.
  for (std::size_t s = 0; s < per_page_; ++s) {
    const std::size_t o = first + s, at = 6 + s * slot_length_;
    // A free slot gets just the address of the next one; its prefix stays zero, which in 6.x is
    // the zero usage count that marks it free.
    if (auto f = free_next_.find(o); f != free_next_.end()) {
      put_hilo32(page, at + prefix_, f->second);
      continue;
    }
    const std::size_t r = slot_record_[o];
    if (r == std::string::npos) continue;  // never used: all zero
    const std::string& rec = s_.records[r];
    if (six()) put16(page, at, 1);
    // The record must have at least record_length bytes: a shorter piece would shrink the page and
    // shift what follows.
    page.replace(at + prefix_, s_.record_length, rec.substr(0, s_.record_length));
    if (s_.variable) page.replace(at + prefix_ + s_.record_length, 4, tail_pointer_[r]);
    for (std::size_t k = 0; k < s_.keys.size(); ++k) {
      // Offset 0 means a unique key without a pair; writing one there would overwrite the start of
      // the slot.
      if (!pair_at_[k]) continue;
      put_hilo32(page, at + pair_at_[k], neighbours_[k][r].first);
      put_hilo32(page, at + pair_at_[k] + 4, neighbours_[k][r].second);
    }
  }
}

// Fragment bytes grow up from offset 12 while their offset table grows down from the page end. In
// a 512-byte page with two fragments, the entries lie at 510 and 508, and the start of the free
// space at 506.
void Writer::variable_page(std::string& page, std::uint32_t number, const VariablePage& v) {
  const std::size_t P = s_.page_size, count = v.slots.size();
  if (six())
    tag(page, number, 'V', 1);
  else {
    put_hilo32(page, 0, number);
    put16(page, 4, 1);
  }
  put_hilo32(page, 6, kNone);
  put16(page, 10, static_cast<std::uint32_t>(count));
  page.replace(12, v.bytes.size(), v.bytes);
  for (std::size_t i = 0; i < count; ++i)
    put16(page, P - 2 - 2 * i, v.slots[i].first | (v.slots[i].second ? 0x8000u : 0u));
  put16(page, P - 2 - 2 * count, static_cast<std::uint32_t>(12 + v.bytes.size()));
}

// Pages are built one at a time and copied to their physical place in a zeroed file. The types
// noted on the way decide which 5.x pages get filled and what the 6.x page table says, so those
// two steps come last.
std::string Writer::pages() {
  const std::size_t P = s_.page_size;
  // With pages_ at 10, a 6.x file has 13 pages: logical page 1 is physical 4, after the two
  // control records and two page tables, and logical 9 is physical 12.
  const std::uint32_t physical_pages = physical(pages_);
  std::string file(std::size_t{physical_pages} * P, '\0');
  auto page_at = [&](std::uint32_t physical_page) {
    return std::string(file.data() + std::size_t{physical_page} * P, P);
  };
  auto store = [&](std::uint32_t physical_page, const std::string& bytes) {
    // The bytes must be exactly one page long, or the pages behind would move.
    file.replace(std::size_t{physical_page} * P, P, bytes);
  };
  std::string page = page_at(0);
  control_record(page);
  store(0, page);
  std::vector<std::uint8_t> types(pages_, 0);
  for (std::uint32_t k = 0; k < s_.keys.size(); ++k) {
    page = std::string(P, '\0');
    if (six()) {
      tag(page, first_index_ + k, static_cast<std::uint8_t>(0x80 + k), 1);
    } else {
      put_hilo32(page, 0, first_index_ + k);
      put16(page, 4, 1);
      put_hilo32(page, 8, kNone);
      put_hilo32(page, 12, kNone);
    }
    types[first_index_ + k] = static_cast<std::uint8_t>(0x80 + k);
    store(physical(first_index_ + k), page);
  }
  for (std::uint32_t a = 0; a < s_.acs.size(); ++a) {
    page = std::string(P, '\0');
    if (six())
      tag(page, first_acs_ + a, 'A', 0);
    else
      put_hilo32(page, 0, first_acs_ + a);
    page[6] = '\xAC';
    page.replace(7, 8, (s_.acs[a].name + "        ").substr(0, 8));
    page.replace(15, 256, std::string(s_.acs[a].table.begin(), s_.acs[a].table.end()));
    types[first_acs_ + a] = 'A';
    store(physical(first_acs_ + a), page);
  }
  for (std::uint32_t d = 0; d < data_page_.size(); ++d) {
    page = std::string(P, '\0');
    // The last argument is the page's first slot among all data slots: with 9 slots per page, the
    // third data page starts at slot 18.
    data_page(page, data_page_[d], std::size_t{d} * per_page_);
    types[data_page_[d]] = 'D';
    store(physical(data_page_[d]), page);
  }
  for (const auto& [n, v] : variable_) {
    page = std::string(P, '\0');
    variable_page(page, n, v);
    types[n] = 'V';
    store(physical(n), page);
  }
  // 5.x: an empty index page fills each page nothing else took (to the file's size too).
  for (std::uint32_t n = first_data_; n < pages_ && !six(); ++n) {
    if (types[n] != 0) continue;
    page = std::string(P, '\0');
    put_hilo32(page, 0, n);
    put16(page, 4, 1);
    put_hilo32(page, 8, kNone);
    put_hilo32(page, 12, kNone);
    store(n, page);
  }
  if (six()) {
    // The shadow control record, and the page table pair: entry n at 4 * (n + 1).
    page = std::string(P, '\0');
    page.replace(0, 4, std::string("FC\0\0", 4));
    put16(page, 0x08, s_.page_size);
    store(1, page);
    // The first copy has usage count 1 and the entries; the second keeps a zero count and stays
    // empty, so the first is current.
    for (std::uint32_t copy = 0; copy < 2; ++copy) {
      page = std::string(P, '\0');
      page[0] = page[1] = 'P';
      put16(page, 2, 1);
      put_le32(page, 4, copy == 0 ? 1 : 0);
      if (copy == 0)
        for (std::uint32_t n = 1; n < P / 4 - 1; ++n) {
          // Entries run to the end of the page, past the last page in use, where the type is 0. In
          // a 512-byte page, n goes from 1 at offset 8 to 126 at offset 508.
          std::string e(4, '\0');
          put_page24(e, 0, n + 3, 1);
          e[1] = static_cast<char>(n < pages_ ? types[n] : 0);
          page.replace(4 * (n + 1), 4, e);
        }
      store(2 + copy, page);
    }
  }
  return file;
}

}  // namespace testsupport::classic::detail

// Directory search with DOS find semantics over the platform's directory listing.
//
// A search gives the matching names in byte order from a window: the next kWindow of
// them after the last one given, read in one pass over the directory when the window
// runs out, so that a directory of any size is searched in constant memory (213 KB of
// names; a pass over 200,000 entries takes about 0.1 s, and one is made for each 16,384
// names). A search lives in a slot of a small table of open searches; the record's
// reserved part holds the slot number and a check value, so searches in different
// records never disturb each other and a record whose slot has been taken over by a
// newer search simply ends. Each entry's details are read when it is delivered, so an
// entry deleted after it was read into the window is passed over; one added after
// dir_first is given only if its name sorts after every name of the window being given,
// and no name is given twice.
#include "util/dir_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/dos_path.h"

namespace {

constexpr int kSlots = 16;
constexpr std::size_t kWindow = 16384;
std::size_t window_size = kWindow;

// A DOS name (12 characters at most), zero-terminated: a window of them is small.
using Name = std::array<char, 13>;

bool before(const Name& a, const Name& b) {
  return std::strcmp(a.data(), b.data()) < 0;
}
constexpr std::uint16_t kAttrReadOnly = 0x01;
constexpr std::uint16_t kAttrDirectory = 0x10;
constexpr std::uint16_t kAttrArchive = 0x20;
// Sizes are read as signed 32-bit numbers: anything from 2 GiB up is given as the largest
// such number, which no size limit exceeds.
constexpr std::uint64_t kLargestSize = 0x7FFFFFFF;

struct Search {
  std::uint32_t check = 0;  // 0: slot free
  std::uint64_t last_use = 0;
  std::uint16_t attributes = 0;
  std::string directory;  // host path
  char pattern[11] = {};
  std::vector<Name> names;  // the window, sorted
  std::size_t next = 0;
  std::int32_t beyond = 0;  // matching names after the window when it was read
};

Search searches[kSlots];
std::uint32_t last_check = 0;
std::uint64_t use_clock = 0;

char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A name that DOS could hold: 1-8 characters, optionally a dot and 1-3 more, none of
// them a blank, a control character or one that DOS keeps for its own syntax.
bool fits_8_3(std::string_view name) {
  std::size_t dot = name.find('.');
  std::size_t base = dot == std::string_view::npos ? name.size() : dot;
  if (base < 1 || base > 8) return false;
  if (dot != std::string_view::npos) {
    std::size_t ext = name.size() - dot - 1;
    if (ext < 1 || ext > 3 || name.find('.', dot + 1) != std::string_view::npos) return false;
  }
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
    if (std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return false;
  }
  return true;
}

// The 11-character blank-padded form of a name or a pattern part, "*" filling the rest
// of its part with "?", as DOS compares them.
void expand_8_3(std::string_view text, char out[11]) {
  std::memset(out, ' ', 11);
  std::size_t dot = text.find('.');
  std::string_view parts[2] = {text.substr(0, dot), dot == std::string_view::npos
                                                        ? std::string_view{}
                                                        : text.substr(dot + 1)};
  const int widths[2] = {8, 3};
  char* field = out;
  for (int p = 0; p < 2; ++p) {
    std::string_view part = parts[p];
    for (int i = 0; i < widths[p] && static_cast<std::size_t>(i) < part.size(); ++i) {
      if (part[static_cast<std::size_t>(i)] == '*') {
        std::memset(field + i, '?', static_cast<std::size_t>(widths[p] - i));
        break;
      }
      field[i] = part[static_cast<std::size_t>(i)];
    }
    field += widths[p];
  }
}

bool matches(const char pattern[11], std::string_view name) {
  char form[11];
  expand_8_3(name, form);
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && fold(pattern[i]) != fold(form[i])) return false;
  }
  return true;
}

bool wanted(platform::EntryKind kind, std::uint16_t attributes) {
  if (kind == platform::EntryKind::regular) return true;
  return kind == platform::EntryKind::directory && (attributes & kAttrDirectory) != 0;
}

std::uint16_t packed_date(const platform::DosDate& d) {
  if (d.year < 1980) return (0 << 9) | (1 << 5) | 1;
  if (d.year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>((d.year - 1980) << 9 | d.month << 5 | d.day);
}

std::uint16_t packed_time(const platform::DosDate& d, const platform::DosTime& t) {
  if (d.year < 1980) return 0;
  if (d.year > 2107) return static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29);
  return static_cast<std::uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
}

void put16(FindRecord* r, int at, std::uint16_t v) {
  r->bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
  r->bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(FindRecord* r, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) r->bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(const FindRecord& r, int at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | r.bytes[at + i];
  return v;
}

// The reserved part: slot number (2 bytes), then the slot's check value (4 bytes).
void bind(FindRecord* record, int slot, std::uint32_t check) {
  std::memset(record->bytes + kFindReserved, 0, 21);
  put16(record, kFindReserved, static_cast<std::uint16_t>(slot));
  put32(record, kFindReserved + 2, check);
}

Search* bound_search(const FindRecord& record) {
  int slot = record.bytes[kFindReserved] | record.bytes[kFindReserved + 1] << 8;
  std::uint32_t check = get32(record, kFindReserved + 2);
  if (slot >= kSlots || check == 0 || searches[slot].check != check) return nullptr;
  return &searches[slot];
}

void end_search(FindRecord* record, Search* search) {
  if (search != nullptr) *search = Search{};
  std::memset(record->bytes + kFindReserved, 0, 21);
}

// Reads the next window: the smallest window_size matching names after after (all of them
// when after is empty), kept in a heap of that size while the directory is read. False
// when the directory cannot be read.
bool read_window(Search* search, const Name* after) {
  search->names.clear();
  search->next = 0;
  search->beyond = 0;
  std::vector<Name>& heap = search->names;  // the largest on top
  std::int32_t matching = 0;
  const bool read = platform::scan_directory(search->directory, [&](std::string_view entry,
                                                                    platform::EntryKind kind) {
    if (!fits_8_3(entry) || !wanted(kind, search->attributes) || !matches(search->pattern, entry))
      return;
    Name name{};
    std::memcpy(name.data(), entry.data(), entry.size());
    if (after != nullptr && !before(*after, name)) return;
    ++matching;
    if (heap.size() < window_size) {
      heap.push_back(name);
      std::push_heap(heap.begin(), heap.end(), before);
    } else if (before(name, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), before);
      heap.back() = name;
      std::push_heap(heap.begin(), heap.end(), before);
    }
  });
  std::sort_heap(heap.begin(), heap.end(), before);
  search->beyond = matching - static_cast<std::int32_t>(heap.size());
  return read;
}

// Fills the record with the next entry that is still there; false when none is left.
bool deliver(FindRecord* record, Search* search) {
  for (;;) {
    if (search->next == search->names.size()) {
      if (search->beyond == 0) return false;
      const Name last = search->names.back();
      if (!read_window(search, &last) || search->names.empty()) return false;
    }
    const std::string_view name(search->names[search->next++].data());
    std::string path = search->directory;
    if (path.back() != '/') path += '/';
    path += name;
    std::optional<platform::EntryInfo> info = platform::read_entry(path);
    if (!info || !wanted(info->kind, search->attributes)) continue;
    std::uint8_t attribute = info->kind == platform::EntryKind::directory
                                 ? kAttrDirectory
                                 : static_cast<std::uint8_t>(kAttrArchive);
    if (!info->writable) attribute |= kAttrReadOnly;
    record->bytes[kFindAttribute] = attribute;
    put16(record, kFindTime, packed_time(info->date, info->time));
    put16(record, kFindDate, packed_date(info->date));
    put32(record, kFindSize, static_cast<std::uint32_t>(std::min(info->size, kLargestSize)));
    std::memset(record->bytes + kFindName, 0, 13);
    std::memcpy(record->bytes + kFindName, name.data(), name.size());
    search->last_use = ++use_clock;
    return true;
  }
}

int free_slot() {
  int oldest = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (searches[i].check == 0) return i;
    if (searches[i].last_use < searches[oldest].last_use) oldest = i;
  }
  return oldest;  // a search left unfinished longest ago gives way
}

}  // namespace

std::uint32_t find_size(const FindRecord& record) {
  return get32(record, kFindSize);
}

const char* find_name(const FindRecord& record) {
  return reinterpret_cast<const char*>(record.bytes + kFindName);
}

std::int16_t dir_first(FindRecord* record, const char* pattern, std::uint16_t attributes) {
  if (Search* earlier = bound_search(*record)) *earlier = Search{};
  std::memset(record->bytes + kFindReserved, 0, 21);

  std::string_view text(pattern);
  std::size_t cut = text.find_last_of("\\/");
  std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  std::string dir = ".";  // no directory part: the current one
  if (cut != std::string_view::npos) dir = std::string(text.substr(0, cut == 0 ? 1 : cut));
  if (last.empty()) return 0;
  std::optional<std::string> host = platform::map_dos_path(dir);
  if (!host) return 0;

  int slot = free_slot();
  Search& search = searches[slot];
  search = Search{};
  search.attributes = attributes;
  search.directory = *host;
  expand_8_3(last, search.pattern);
  if (!read_window(&search, nullptr)) {
    search = Search{};
    return 0;
  }
  if (++last_check == 0) ++last_check;
  search.check = last_check;
  bind(record, slot, search.check);
  if (deliver(record, &search)) return 1;
  end_search(record, &search);
  return 0;
}

std::int32_t dir_passed_over(const char* directory, std::vector<std::string>* names) {
  std::optional<std::string> host = platform::map_dos_path(*directory != 0 ? directory : ".");
  if (!host) return 0;
  std::int32_t count = 0;
  const bool read =
      platform::scan_directory(*host, [&](std::string_view name, platform::EntryKind kind) {
        if (kind == platform::EntryKind::regular && name[0] != '.' && !fits_8_3(name)) {
          ++count;
          if (names != nullptr) names->emplace_back(name);
        }
      });
  if (!read) return 0;
  if (names != nullptr) std::sort(names->begin(), names->end());
  return count;
}

std::int32_t dir_remaining(const FindRecord& record) {
  const Search* search = bound_search(record);
  if (search == nullptr) return 0;
  return static_cast<std::int32_t>(search->names.size() - search->next) + search->beyond;
}

std::int16_t dir_next(FindRecord* record) {
  Search* search = bound_search(*record);
  if (search == nullptr) return 0;
  if (deliver(record, search)) return 1;
  end_search(record, search);
  return 0;
}

void dir_search_set_window(std::size_t names) {
  window_size = names == 0 ? kWindow : names;
}

// Create data in, Stat data out, and the rules a file description must keep.
#include "recman/filespec.h"

#include <algorithm>
#include <cstring>

#include "recman/recman.h"

namespace recman {
namespace {

// Flags that every segment of one key must share.
constexpr std::uint16_t kKeyWideFlags = kDuplicates | kModifiable | kNullAll | kNullAny;

// The types whose bytes are text, the only ones for which check_segment accepts an alternate
// sequence or case folding.
bool string_like(std::uint8_t type) {
  return type == kString || type == kLString || type == kZString;
}

// Checks one segment by itself. It goes by s.type, not by the type flags, so check_file_spec must
// have derived the type first.
std::int16_t check_segment(const Segment& s, std::uint16_t record_length) {
  if (s.length == 0) return kInvalidKeyLength;
  // Positions count from 1, so the last byte is position + length - 1: position 3 with length 10
  // fits a record of 12 bytes but not one of 11. The sum is taken in int and does not wrap at 16
  // bits.
  if (s.position == 0 || s.position + s.length - 1 > record_length) return kInvalidKeyPosition;
  switch (s.type) {
    case kString:
    case kLString:
    case kZString:
    case kUnsignedBinary:
      break;
    case kInteger:
      if (s.length != 1 && s.length != 2 && s.length != 4 && s.length != 8) {
        return kInvalidKeyLength;
      }
      break;
    case kFloat:
      if (s.length != 4 && s.length != 8) return kInvalidKeyLength;
      break;
    case kDate:
    case kTime:
      if (s.length != 4) return kInvalidKeyLength;
      break;
    case kAutoIncrement:
      if (s.length != 2 && s.length != 4) return kInvalidKeyLength;
      break;
    default:
      return kKeyTypeError;
  }
  // A segment is ordered by its own table or by folded case, not both.
  if ((s.flags & kAlternate) && (s.flags & kCaseInsensitive)) return kInconsistentKeyFlags;
  if ((s.flags & (kAlternate | kCaseInsensitive)) && !string_like(s.type)) {
    return kInconsistentKeyFlags;
  }
  return kSuccess;
}

}  // namespace

int FileSpec::segment_count() const {
  int n = 0;
  for (const Key& k : keys) n += static_cast<int>(k.segments.size());
  return n;
}

// Joins the segments without gaps, in key order: segments at 1 for 2 bytes and at 5 for 3 fill
// out[0] to out[4]. Nothing is checked here: the record must reach the end of the last segment and
// out must hold the sum of their lengths.
void put_key_value(const Key& key, const std::uint8_t* record, std::uint8_t* out) {
  for (const Segment& s : key.segments) {
    std::memcpy(out, record + s.position - 1, s.length);
    out += s.length;
  }
}

// Needs key.length as check_file_spec sets it, since put_key_value writes the full sum of the
// segment lengths into this string.
std::string key_value(const Key& key, const std::uint8_t* record) {
  std::string value(key.length, '\0');
  put_key_value(key, record, reinterpret_cast<std::uint8_t*>(value.data()));
  return value;
}

bool known_file_version(std::uint8_t version) {
  switch (version) {
    case 0x00:  // the engine's own
    case 0x50:
    case 0x60:
    case 0x70:
    case 0x80:
    case 0x90:
    case 0x95:
      return true;
    default:
      return false;
  }
}

// Counts segments, not keys: a key of two segments takes two key specs.
std::size_t stat_data_length(const FileSpec& spec) {
  return static_cast<std::size_t>(kFileSpecSize + kKeySpecSize * spec.segment_count()) +
         kAcsSize * spec.acs.size();
}

// Besides checking, fills in what is derived: each key's flags and length, each segment's type,
// offset and ACS index. A refusal can leave spec half filled, so it is usable only after kSuccess.
std::int16_t check_file_spec(FileSpec* spec) {
  if (spec->record_length < 4) return kInvalidRecordLength;
  // Multiples of 512 from 512 to 4096: 1536 passes, 1000 does not.
  if (spec->page_size < 512 || spec->page_size > 4096 || spec->page_size % 512 != 0) {
    return kPageSizeError;
  }
  if (spec->keys.size() > kMaxKeys || spec->segment_count() > kMaxSegments) {
    return kNumberOfKeys;
  }
  // An unknown version is refused as the key count it once was read into (bytes 4-5).
  if (!known_file_version(spec->file_version)) return kNumberOfKeys;
  if ((spec->file_flags & kKeyOnlyFile) && spec->keys.size() != 1) return kNumberOfKeys;
  std::vector<bool> used(spec->acs.size(), false);
  for (Key& key : spec->keys) {
    if (key.segments.empty()) return kNumberOfKeys;
    // The first segment speaks for the key; the others must agree with it on kKeyWideFlags, while
    // flags outside that set may differ.
    key.flags = key.segments[0].flags;
    std::uint32_t length = 0;
    for (Segment& s : key.segments) {
      // The extended type wins over kBinary when both flags are set; with neither, the segment is
      // a string.
      s.type = (s.flags & kExtendedType) ? s.ext_type
               : (s.flags & kBinary)     ? std::uint8_t{kUnsignedBinary}
                                         : std::uint8_t{kString};
      if (std::int16_t status = check_segment(s, spec->record_length)) return status;
      if ((s.flags & kKeyWideFlags) != (key.flags & kKeyWideFlags)) return kInconsistentKeyFlags;
      s.acs = -1;
      if (s.flags & kAlternate) {
        for (std::size_t i = 0; i < spec->acs.size() && s.acs < 0; ++i) {
          // With one_acs the first table serves whatever number the segment names; otherwise the
          // numbers must match.
          if (spec->one_acs || spec->acs[i].number == s.acs_number) s.acs = static_cast<int>(i);
        }
        if (s.acs < 0) return kInvalidAcs;
        used[static_cast<std::size_t>(s.acs)] = true;
      }
      // The offset is the segment's place in the joined key value: lengths 2 and 10 give offsets 0
      // and 2 and a key of 12 bytes. The total is kept in 32 bits so that it cannot wrap before
      // the limit of 255 is tested.
      s.offset = static_cast<std::uint16_t>(length);
      length += s.length;
    }
    if (length > 255) return kInvalidKeyLength;
    key.length = static_cast<std::uint16_t>(length);
    for (const Segment& s : key.segments) {
      // An autoincrement value stands alone and is unique.
      if (s.type == kAutoIncrement && (key.segments.size() > 1 || key.duplicates())) {
        return kInconsistentKeyFlags;
      }
    }
  }
  // An ACS that no segment uses is not kept; the indexes move with the ones that are.
  std::vector<int> moved(spec->acs.size(), -1);
  std::vector<Acs> kept;
  for (std::size_t i = 0; i < spec->acs.size(); ++i) {
    // An unused table is dropped before its first byte is looked at, so only a table in use can be
    // refused for it.
    if (!used[i]) continue;
    if (spec->acs[i].bytes[0] != 0xAC) return kInvalidAcs;
    moved[i] = static_cast<int>(kept.size());
    kept.push_back(spec->acs[i]);
  }
  spec->acs = std::move(kept);
  for (Key& key : spec->keys) {
    for (Segment& s : key.segments) {
      // With two tables of which only the second is used, moved is {-1, 0} and a segment's index 1
      // becomes 0. An index of 0 or more was marked used, so it has a new place.
      if (s.acs >= 0) s.acs = moved[static_cast<std::size_t>(s.acs)];
    }
  }
  // Stat must give the whole description back in kStatDataLength bytes.
  if (stat_data_length(*spec) > kStatDataLength) return kInvalidAcs;
  return kSuccess;
}

// Reads the fixed part, then the key specs, then the tables, and leaves the rules to
// check_file_spec. Bytes 6 to 9, where stat_data puts the record count, are not read.
std::int16_t parse_file_spec(const std::uint8_t* data, std::size_t length, FileSpec* spec) {
  *spec = FileSpec{};
  if (data == nullptr || length < kFileSpecSize) return kDataBufferLength;
  spec->record_length = get16(data);
  spec->page_size = get16(data + 2);
  std::uint8_t key_count = data[4];
  spec->file_version = data[5];
  spec->file_flags = get16(data + 10);
  spec->reserved = get16(data + 12);
  spec->preallocation = get16(data + 14);
  if (key_count > kMaxKeys) return kNumberOfKeys;

  std::size_t at = kFileSpecSize;
  std::vector<std::uint8_t> numbers;  // the ACS numbers that alternate segments name
  for (int k = 0; k < key_count; ++k) {
    Key key;
    // One key spec per round; kSegmented says that the next one continues the same key, so the key
    // ends at the first spec without it.
    for (;;) {
      // The key being read is not in spec->keys yet, so its segments are added to the count by
      // hand.
      if (key.segments.size() + static_cast<std::size_t>(spec->segment_count()) >= kMaxSegments) {
        return kNumberOfKeys;
      }
      if (at + kKeySpecSize > length) return kDataBufferLength;
      const std::uint8_t* p = data + at;
      Segment s;
      s.position = get16(p);
      s.length = get16(p + 2);
      s.flags = get16(p + 4);
      s.ext_type = p[10];
      s.null_value = p[11];
      s.reserved = get16(p + 12);
      s.manual_key = p[14];
      s.acs_number = p[15];
      if (s.flags & kAlternate) numbers.push_back(s.acs_number);
      key.segments.push_back(s);
      at += kKeySpecSize;
      if (!(s.flags & kSegmented)) break;
    }
    spec->keys.push_back(std::move(key));
  }
  // Sorted first because unique drops only neighbours: 2, 1, 2 becomes 1, 2, and two tables are
  // read in that order.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // One ACS per number, in order of number; one that is missing leaves its segments
  // without an ACS, which the check refuses.
  for (std::uint8_t number : numbers) {
    if (at + kAcsSize > length) break;
    Acs acs;
    // The number comes from the segments, not from the table's bytes; the order in the data alone
    // ties the two together.
    acs.number = number;
    std::copy(data + at, data + at + kAcsSize, acs.bytes.begin());
    spec->acs.push_back(acs);
    at += kAcsSize;
  }
  return check_file_spec(spec);
}

// Writes the layout that parse_file_spec reads, with counts added. unique_counts goes by key, and
// a key beyond its end reports 0.
std::vector<std::uint8_t> stat_data(const FileSpec& spec, std::uint32_t records,
                                    const std::vector<std::uint32_t>& unique_counts) {
  std::vector<std::uint8_t> out(stat_data_length(spec));
  put16(&out[0], spec.record_length);
  put16(&out[2], spec.page_size);
  out[4] = static_cast<std::uint8_t>(spec.keys.size());
  out[5] = spec.file_version;
  put32(&out[6], records);
  put16(&out[10], spec.file_flags);
  put16(&out[12], spec.reserved);
  put16(&out[14], 0);  // unused pages: SQLite reuses its own free pages
  std::size_t at = kFileSpecSize;
  for (std::size_t k = 0; k < spec.keys.size(); ++k) {
    for (const Segment& s : spec.keys[k].segments) {
      std::uint8_t* p = &out[at];
      put16(p, s.position);
      put16(p + 2, s.length);
      put16(p + 4, s.flags);
      // The count belongs to the whole key, so each of its segments repeats it.
      put32(p + 6, k < unique_counts.size() ? unique_counts[k] : 0);
      p[10] = s.ext_type;
      p[11] = s.null_value;
      put16(p + 12, s.reserved);
      p[14] = s.manual_key;
      p[15] = s.acs_number;
      at += kKeySpecSize;
    }
  }
  for (const Acs& acs : spec.acs) {
    std::copy(acs.bytes.begin(), acs.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += kAcsSize;
  }
  return out;
}

}  // namespace recman

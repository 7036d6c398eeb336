// Order-preserving key encodings for each key type and flag.
#include "recman/own/keys.h"

#include <cstring>

#include "recman/recman.h"

namespace recman {
namespace {

using Bytes = std::uint8_t*;

// A segment that names a table in spec.acs goes by that table alone. The case flag counts only
// without one, and folds just a to z.
std::uint8_t fold(const FileSpec& spec, const Segment& s, std::uint8_t b) {
  if (s.acs >= 0) return spec.acs[static_cast<std::size_t>(s.acs)].table()[b];
  if ((s.flags & kCaseInsensitive) && b >= 'a' && b <= 'z') {
    return static_cast<std::uint8_t>(b - 'a' + 'A');
  }
  return b;
}

// Little-endian in, big-endian out: byte order of a number becomes its magnitude order.
void reverse_into(const std::uint8_t* in, Bytes out, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

// Writes s.length bytes for the s.length bytes it reads, so a segment has the same place in the
// raw and the encoded value. The two buffers must be separate: reversing in place would overwrite
// bytes not yet read.
void encode_segment(const FileSpec& spec, const Segment& s, const std::uint8_t* in, Bytes out) {
  const int n = s.length;
  switch (s.type) {
    case kString:
      for (int i = 0; i < n; ++i) out[i] = fold(spec, s, in[i]);
      break;
    case kLString: {
      // Content zero-padded, then its length: shorter sorts first, bytes past the end
      // of the string do not count.
      int length = in[0] < n - 1 ? in[0] : n - 1;
      // With n = 5, "ab" becomes a b 0 0 2. The same string with a zero byte after it becomes a b
      // 0 0 3, so the length settles what padding alone would leave equal.
      for (int i = 0; i < n - 1; ++i) out[i] = i < length ? fold(spec, s, in[1 + i]) : 0;
      out[n - 1] = static_cast<std::uint8_t>(length);
      break;
    }
    case kZString: {
      int i = 0;
      // What lies behind the terminator is replaced by zeros, or equal strings with different
      // leftovers would encode differently. A string that fills all n bytes needs no terminator.
      for (; i < n && in[i] != 0; ++i) out[i] = fold(spec, s, in[i]);
      for (; i < n; ++i) out[i] = 0;
      break;
    }
    case kInteger:
    case kAutoIncrement:
      reverse_into(in, out, n);
      // Flipping the sign bit puts negative numbers first: in two bytes -1 becomes 7f ff, 0
      // becomes 80 00 and 1 becomes 80 01.
      out[0] ^= 0x80;
      break;
    case kUnsignedBinary:
      reverse_into(in, out, n);
      break;
    case kFloat: {
      reverse_into(in, out, n);
      bool zero = (out[0] & 0x7f) == 0;
      for (int i = 1; i < n; ++i) zero = zero && out[i] == 0;
      if (zero) out[0] = 0;  // -0 equals +0
      // A larger magnitude must sort lower among negative numbers, so all their bits are inverted;
      // the others only get the top bit set. In four bytes -2.0 becomes 3f ff ff ff, -1.0 becomes
      // 40 7f ff ff and 1.0 becomes bf 80 00 00.
      if (out[0] & 0x80) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
      } else {
        out[0] ^= 0x80;
      }
      break;
    }
    case kDate:  // day, month, year (16 bits) -> year, month, day
      out[0] = in[3];
      out[1] = in[2];
      out[2] = in[1];
      out[3] = in[0];
      break;
    case kTime:  // hundredths, seconds, minutes, hours -> hours first
      reverse_into(in, out, 4);
      break;
    default:
      std::memcpy(out, in, static_cast<std::size_t>(n));
      break;
  }
  // This comes last, on the finished encoding: inverting each byte reverses the order whatever the
  // type.
  if (s.flags & kDescending) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
}

bool segment_is_null(const Segment& s, const std::uint8_t* value) {
  for (int i = 0; i < s.length; ++i) {
    if (value[s.offset + i] != s.null_value) return false;
  }
  return true;
}

}  // namespace

std::string encode_key(const FileSpec& spec, const Key& key, const std::uint8_t* value) {
  std::string out;
  encode_key(spec, key, value, &out);
  return out;
}

void encode_key(const FileSpec& spec, const Key& key, const std::uint8_t* value, std::string* out) {
  out->resize(key.length);
  Bytes dst = reinterpret_cast<Bytes>(out->data());
  for (const Segment& s : key.segments) encode_segment(spec, s, value + s.offset, dst + s.offset);
}

// Takes the raw value, not the encoded one. If a key has both flags, null_any decides.
bool key_is_null(const Key& key, const std::uint8_t* value) {
  if (key.null_any()) {
    for (const Segment& s : key.segments) {
      if (segment_is_null(s, value)) return true;
    }
    return false;
  }
  if (key.null_all()) {
    for (const Segment& s : key.segments) {
      if (!segment_is_null(s, value)) return false;
    }
    return true;
  }
  return false;
}

std::string index_entry(const Key& key, const std::string& encoded, std::int64_t sequence) {
  std::string entry = encoded;
  if (key.duplicates()) append_sequence(sequence, &entry);
  return entry;
}

void append_sequence(std::int64_t sequence, std::string* entry) {
  // The highest byte goes first so that byte order is numeric order: 258 ends in 01 02.
  for (int i = kSequenceLength - 1; i >= 0; --i) {
    entry->push_back(static_cast<char>((static_cast<std::uint64_t>(sequence) >> (8 * i)) & 0xff));
  }
}

std::string above_entries(const std::string& encoded) {
  // One byte more than a sequence has, so that the bound is above even a sequence of eight ff
  // bytes.
  return encoded + std::string(kSequenceLength + 1, '\xff');
}

std::int64_t autoincrement_value(const Key& key, const std::string& encoded) {
  const Segment& s = key.segments[0];
  std::uint64_t v = 0;
  for (int i = 0; i < s.length; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(encoded[static_cast<std::size_t>(i)]);
    // The steps of encode_segment are undone in reverse order: the descending inversion first,
    // then the sign bit.
    if (s.flags & kDescending) b = static_cast<std::uint8_t>(~b);
    if (i == 0) b ^= 0x80;
    v = (v << 8) | b;
  }
  int bits = 8 * s.length;
  // The bits are read as unsigned, so a set top bit means a negative number: for two bytes, 65535
  // - 65536 gives -1.
  if (v & (std::uint64_t{1} << (bits - 1)))
    return static_cast<std::int64_t>(v) - (std::int64_t{1} << bits);
  return static_cast<std::int64_t>(v);
}

std::int64_t autoincrement_raw(const Key& key, const std::uint8_t* record) {
  const Segment& s = key.segments[0];
  // Segment positions in a record count from 1.
  const std::uint8_t* p = record + s.position - 1;
  if (s.length == 2) return static_cast<std::int16_t>(get16(p));
  return static_cast<std::int32_t>(get32(p));
}

void set_autoincrement(const Key& key, std::uint8_t* record, std::int64_t value) {
  const Segment& s = key.segments[0];
  std::uint8_t* p = record + s.position - 1;
  if (s.length == 2) {
    put16(p, static_cast<std::uint32_t>(value));
  } else {
    // The value must fit the segment, since the conversion drops higher bits silently.
    put32(p, static_cast<std::uint32_t>(value));
  }
}

}  // namespace recman

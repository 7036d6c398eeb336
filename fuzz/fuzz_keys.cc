// Fuzz target: Create's checks of a file specification and the key encoding of the
// records of such a file. The input is a two-byte length, the Create data of that length,
// then the bytes of two records. For each key of a specification that Create accepts,
// both records' values are encoded; the checks are the encoding's promises: its length
// is the key's, an index entry begins with it, and for numbers the byte order of the
// encodings is the order of the values (reversed for a descending key); an
// autoincrement value reads back from its encoding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recman/filespec.h"
#include "recman/own/keys.h"
#include "recman/recman.h"

namespace {

int sign(int v) {
  return (v > 0) - (v < 0);
}

// The value of a little-endian integer segment, signed or not, compared; 0 when equal.
int compare_numbers(const std::uint8_t* a, const std::uint8_t* b, int length, bool is_signed) {
  for (int i = length - 1; i >= 0; --i) {
    int x = a[i];
    int y = b[i];
    if (is_signed && i == length - 1) {
      x = static_cast<std::int8_t>(a[i]);
      y = static_cast<std::int8_t>(b[i]);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

void check_key(const recman::FileSpec& spec, const recman::Key& key, const std::uint8_t* a,
               const std::uint8_t* b) {
  const std::string value_a = recman::key_value(key, a);
  const std::string value_b = recman::key_value(key, b);
  if (value_a.size() != key.length) std::abort();
  const auto* raw_a = reinterpret_cast<const std::uint8_t*>(value_a.data());
  const auto* raw_b = reinterpret_cast<const std::uint8_t*>(value_b.data());
  const std::string encoded_a = recman::encode_key(spec, key, raw_a);
  const std::string encoded_b = recman::encode_key(spec, key, raw_b);
  if (encoded_a.size() != key.length || encoded_a != recman::encode_key(spec, key, raw_a)) {
    std::abort();
  }
  recman::key_is_null(key, raw_a);
  const std::string entry = recman::index_entry(key, encoded_a, 12345);
  if (entry.compare(0, encoded_a.size(), encoded_a) != 0) std::abort();
  if (!(recman::above_entries(encoded_a) > entry)) std::abort();

  const recman::Segment& s = key.segments[0];
  if (key.autoincrement() &&
      recman::autoincrement_value(key, encoded_a) != recman::autoincrement_raw(key, a)) {
    std::abort();
  }
  if (key.segments.size() != 1) return;
  const bool is_signed = s.type == recman::kInteger || s.type == recman::kAutoIncrement;
  if (!is_signed && s.type != recman::kUnsignedBinary) return;
  int expected = compare_numbers(raw_a, raw_b, s.length, is_signed);
  if (s.flags & recman::kDescending) expected = -expected;
  const int got = sign(std::memcmp(encoded_a.data(), encoded_b.data(), key.length));
  if (got != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t spec_length = static_cast<std::size_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (spec_length > size) spec_length = size;
  // Create reads the data as given; a copy of exactly that length lets the sanitizers
  // see a read past it.
  const std::vector<std::uint8_t> create(data, data + spec_length);
  recman::FileSpec spec;
  if (recman::parse_file_spec(create.empty() ? nullptr : create.data(), create.size(), &spec) !=
      0) {
    return 0;
  }
  // Two records of the fixed length, from the rest of the input, zero-filled.
  std::vector<std::uint8_t> a(spec.record_length, 0);
  std::vector<std::uint8_t> b(spec.record_length, 0);
  const std::uint8_t* rest = data + spec_length;
  std::size_t left = size - spec_length;
  const std::size_t take_a = left < a.size() ? left : a.size();
  std::memcpy(a.data(), rest, take_a);
  rest += take_a;
  left -= take_a;
  std::memcpy(b.data(), rest, left < b.size() ? left : b.size());
  for (const recman::Key& key : spec.keys) check_key(spec, key, a.data(), b.data());
  return 0;
}

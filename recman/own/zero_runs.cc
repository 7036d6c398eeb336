// The zero-run form of a record's row (zero_runs.h).
#include "recman/own/zero_runs.h"

#include <bit>
#include <cstring>

namespace recman {
namespace {

constexpr std::size_t kMostLengthBytes = 3;  // 21 bits: runs up to 2,097,152 bytes

// Records are mostly zeros at their end (a message's unused text), so zeros are counted
// a word at a time; a word is read with memcpy, whatever its alignment.
std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The zero bytes of the first non-zero word w holds before its first non-zero byte.
std::size_t leading_zero_bytes(std::uint64_t w) {
  int bits = std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w);
  return static_cast<std::size_t>(bits) / 8;
}

// The bytes up to the last non-zero one among the first n.
std::size_t without_trailing_zeros(const std::uint8_t* p, std::size_t n) {
  while (n >= 32 && (word_at(p + n - 8) | word_at(p + n - 16) | word_at(p + n - 24) |
                     word_at(p + n - 32)) == 0)
    n -= 32;
  while (n >= 8 && word_at(p + n - 8) == 0) n -= 8;
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// The zero bytes from at on (before end).
std::size_t zeros_from(const std::uint8_t* p, std::size_t at, std::size_t end) {
  std::size_t i = at;
  for (; end - i >= 8; i += 8) {
    if (std::uint64_t w = word_at(p + i)) return i + leading_zero_bytes(w) - at;
  }
  while (i < end && p[i] == 0) ++i;
  return i - at;
}

// The bytes from at up to the next zero byte (or the end).
std::size_t literal_from(const std::uint8_t* p, std::size_t at, std::size_t end) {
  const void* zero = std::memchr(p + at, 0, end - at);
  return zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (p + at))
              : end - at;
}

}  // namespace

StoredForm store_form(const std::uint8_t* record, std::size_t n, std::string* buffer) {
  const std::size_t end = without_trailing_zeros(record, n);
  const StoredForm as_it_is{record, end, static_cast<std::int64_t>(n)};
  if (std::memchr(record, 0, end) == nullptr) return as_it_is;
  // At most end bytes: a packed form that reaches the length of the bytes as they are is
  // given up.
  buffer->resize(end);
  auto* out = reinterpret_cast<std::uint8_t*>(buffer->data());
  std::size_t at = 0, i = 0;
  while (i < end) {
    // The bytes end on a non-zero byte, so a zero found has one after it.
    std::size_t literal = literal_from(record, i, end);
    if (literal >= end - at) return as_it_is;
    std::memcpy(out + at, record + i, literal);
    at += literal;
    i += literal;
    if (i == end) break;
    std::size_t run = zeros_from(record, i, end);
    i += run;
    std::uint8_t token[1 + kMostLengthBytes] = {0};
    std::size_t size = 1;
    for (std::size_t v = run - 1;; v >>= 7) {
      token[size++] = static_cast<std::uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
      if (v <= 0x7F) break;
    }
    if (size >= end - at) return as_it_is;
    std::memcpy(out + at, token, size);
    at += size;
  }
  return StoredForm{out, at, -static_cast<std::int64_t>(n)};
}

bool unpack_record(const std::uint8_t* data, std::size_t n, std::int64_t length,
                   std::string* record) {
  if (n == 0) data = reinterpret_cast<const std::uint8_t*>("");  // SQLite's empty blob is null
  if (length >= 0) {
    record->assign(reinterpret_cast<const char*>(data), n);
    if (static_cast<std::uint64_t>(length) > n) record->resize(static_cast<std::size_t>(length));
    return true;
  }
  const bool known = length >= -static_cast<std::int64_t>(kLongestRecord);
  const std::size_t full = known ? static_cast<std::size_t>(-length) : kLongestRecord;
  record->assign(full, '\0');  // the zeros of the runs are there already
  auto* out = reinterpret_cast<std::uint8_t*>(record->data());
  std::size_t at = 0, i = 0;
  while (i < n) {
    std::size_t literal = literal_from(data, i, n);
    if (literal > full - at) {
      std::memcpy(out + at, data + i, full - at);
      return false;
    }
    std::memcpy(out + at, data + i, literal);
    at += literal;
    i += literal;
    if (i == n) break;
    ++i;  // the zero byte that begins a run
    std::size_t run = 0;
    for (std::size_t b = 0;; ++b) {
      if (i == n || b == kMostLengthBytes) return false;
      run |= static_cast<std::size_t>(data[i] & 0x7F) << (7 * b);
      if ((data[i++] & 0x80) == 0) break;
    }
    if (run >= full - at) return false;
    at += run + 1;
  }
  return known;
}

}  // namespace recman

// The zero-run form of a record's row (zero_runs.h).
#include "recman/own/zero_runs.h"

#include <cstring>

namespace recman {
namespace {

constexpr std::size_t kMostLengthBytes = 3;  // 21 bits: runs up to 2,097,152 bytes

// The bytes from at up to the next zero byte (or the end).
std::size_t literal_from(const std::uint8_t* p, std::size_t at, std::size_t end) {
  const void* zero = std::memchr(p + at, 0, end - at);
  return zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (p + at))
              : end - at;
}

}  // namespace

StoredForm store_form(const std::uint8_t* record, std::size_t n, std::string* buffer) {
  std::size_t end = n;
  while (end > 0 && record[end - 1] == 0) --end;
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
    std::size_t run = 1;
    while (record[i + run] == 0) ++run;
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

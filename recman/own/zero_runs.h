// How a file of layout 2 stores a record's bytes in its row (`data`, `length`): without
// its trailing zero bytes, and without the runs of zero bytes inside it when that makes it
// shorter. The packed form is the record's bytes up to its last non-zero byte, each run
// of zero bytes in them replaced by one zero byte and the run's length - 1 as an unsigned
// LEB128 number (7 bits a byte, least significant first, 0x80 = more to come; at most 3
// bytes); every other byte stands for itself. A record that would not shrink so is stored
// as it is. `length` tells the two forms apart: the record's length when `data` holds its
// bytes as they are, minus the record's length when `data` is packed. Every record comes
// back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recman {

// Records are at most this long (the data length of a call is 16 bits).
inline constexpr std::size_t kLongestRecord = 65535;

// A record as its row stores it: the bytes of `data` (in the record itself or in the
// buffer given to store_form) and the value of `length`.
struct StoredForm {
  const std::uint8_t* data;
  std::size_t size;
  std::int64_t length;
};

// The stored form of a record of n bytes (n <= kLongestRecord). The packed form, when it
// is the shorter, is built in *buffer, which must outlive the use of the result.
StoredForm store_form(const std::uint8_t* record, std::size_t n, std::string* buffer);

// The record from its row's data (n bytes) and length into *record. Data stored as it is
// comes back as it is, zero-filled to its length. False when packed data is malformed
// (a run cut short, a length of more than 3 bytes, more bytes than the record's length, a
// length beyond kLongestRecord): *record then holds the bytes read up to the fault,
// zero-filled to the record's length (or to kLongestRecord).
bool unpack_record(const std::uint8_t* data, std::size_t n, std::int64_t length,
                   std::string* record);

}  // namespace recman

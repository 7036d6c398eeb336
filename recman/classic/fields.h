// The number forms of classic Btrieve files: 16-bit little-endian words, 32-bit numbers
// stored as two such words with the high word first, and 3-byte page numbers (a byte of
// bits 16-23, then the low 16 bits little-endian). Each reader takes a pointer the caller
// has checked to have the field's bytes.
#pragma once

#include <cstdint>

namespace recman::classic {

inline constexpr std::uint32_t kNone32 = 0xFFFFFFFF;  // "no address", "no page"
inline constexpr std::uint32_t kNoPage24 = 0xFFFFFF;

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// Bytes hh HH ll LL: 0xHHhhLLll.
inline std::uint32_t hilo32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(le16(p)) << 16 | le16(p + 2);
}

// A page number split around a byte between: p[0] bits 16-23, p[gap + 1 ...] the low word.
// gap 0: the plain 3-byte form; gap 1: page-table entries and 6.x page tags, whose type
// byte sits at p[1].
inline std::uint32_t page24(const std::uint8_t* p, int gap = 0) {
  return static_cast<std::uint32_t>(p[0]) << 16 | le16(p + 1 + gap);
}

}  // namespace recman::classic

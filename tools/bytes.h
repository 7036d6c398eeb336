// Little-endian access to the fixed-width fields of record-manager data blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recman_tools {

// Overwrites two bytes and never grows b, which must already hold at + 2 bytes; 0x1234 is stored
// as 0x34, then 0x12.
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint16_t get16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// Each byte is widened before its shift, because b[3] << 24 on a promoted int could reach the sign
// bit.
inline std::uint32_t get32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace recman_tools

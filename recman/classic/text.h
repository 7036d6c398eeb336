// Numbers in the reader's fault lines: hex as a dump shows them, counts as a person reads them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace recman::classic {

// 0x0800 (digits: at least that many hex digits).
inline std::string hex(std::uint64_t value, int digits = 4) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

inline std::string num(std::uint64_t value) {
  return std::to_string(value);
}

}  // namespace recman::classic

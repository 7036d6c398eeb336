// Records and counts as recman dump and stat show them to a person.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace recman_tools {

// 16,384: a count with its thousands apart.
std::string grouped(std::size_t n);

// Rows of 16 bytes as hex and text, up to the row that holds the last byte that is not
// zero; the zero bytes after that row are one line.
void hex_lines(std::FILE* out, const std::uint8_t* bytes, std::size_t length);

}  // namespace recman_tools

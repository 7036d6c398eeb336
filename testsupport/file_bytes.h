// For tests and benchmarks: a file written from given bytes and a file read whole, both
// in binary, so that CR LF, Ctrl-Z and zero bytes pass unchanged.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// Writes bytes into path, replacing what was there; false when it was not written whole.
inline bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// The whole content of path; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

}  // namespace testsupport

// For tests and benchmarks: a file written from given bytes and a file read whole, both
// in binary, so that CR LF, Ctrl-Z and zero bytes pass unchanged; a directory's every
// entry with its bytes, to tell that nothing in it changed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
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

// Every entry below dir (hidden ones too), by its path relative to dir, with the bytes
// of a file, "<directory>" for a directory and "<other>" for anything else.
inline std::map<std::string, std::string> directory_bytes(const std::filesystem::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = std::filesystem::relative(e.path(), dir).string();
    if (e.is_symlink() || (!e.is_regular_file() && !e.is_directory())) {
      entries[name] = "<other>";
    } else {
      entries[name] = e.is_directory() ? "<directory>" : read_file(e.path());
    }
  }
  return entries;
}

// The entries that differ between two directory_bytes (there in one only, or with
// other bytes), one per line; "" when none do.
inline std::string differences(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      out += "gone: " + name + "\n";
    } else if (it->second != bytes) {
      out += "changed: " + name + "\n";
    }
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) out += "new: " + name + "\n";
  }
  return out;
}

}  // namespace testsupport

// For tests and benchmarks: a mail file as a transport leaves it when it is done with it.
// A run passes over files changed within its settle time (a writer may not be done), so
// mail made just before a run is dated back an hour, as if delivered long ago.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "testsupport/file_bytes.h"

namespace testsupport {

// How long ago settled mail was last changed.
inline constexpr int kMailAgeSeconds = 3600;

// Dates the file back kMailAgeSeconds; false when it cannot be.
inline bool settle_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(kMailAgeSeconds),
      ec);
  return !ec;
}

// Writes the mail file whole, then dates it back; false when either failed.
inline bool write_mail(const std::filesystem::path& path, std::string_view bytes) {
  return write_file(path, bytes) && settle_file(path);
}

}  // namespace testsupport

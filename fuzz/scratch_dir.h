// For the fuzz targets that need files: a scratch directory of the process's own, made
// once, in memory (/dev/shm) where there is one, as the current directory, and removed
// when the process exits. Aborts when none can be made.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

inline std::string& scratch_dir_path() {
  static std::string path;
  return path;
}

// Makes the directory, named prefix and six random characters, and changes into it.
inline void enter_scratch_dir(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::string pattern = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  pattern += "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
  scratch_dir_path() = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(scratch_dir_path(), ec);
  });
}

}  // namespace fuzz

// Inside the platform: what an OpenDirectory of dir_changes.h holds, for the parts of the
// platform that change entries by their names in it.
#pragma once

#include <string>

namespace platform {

struct OpenDirectory {
  int fd;
  std::string dos_prefix;  // the DOS name and a backslash, for the test seam
};

}  // namespace platform

// Maps file names given the DOS way (GALMS.MSG, MHS\IN\0001) onto the Linux file system.
// This is the one place that does it: option files, mail files, the record manager's
// files, the fatal log and the directory search all go through here.
//
// Two layers: canonical_dos_name only rewrites the text of a name (separators, "." and
// ".."); map_dos_path then finds the letter case of each component on disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A DOS name taken apart: "\A\.\B\..\C" is absolute with the components {"A", "C"}.
struct DosName {
  bool absolute = false;                // began with a separator
  std::vector<std::string> components;  // no "." and no empty ones; ".." only leading
};

// Splits a DOS name at backslashes and slashes, drops empty and "." components and lets
// ".." remove the component before it. A ".." that has nothing to remove stays in a
// relative name and is dropped at the root of an absolute one, as DOS does. Drive letters
// have no meaning on Linux: a name that begins with one ("C:", "c:\...") gives no value,
// and so does an empty name.
std::optional<DosName> canonical_dos_name(std::string_view dos_name);

// Turns a DOS name into a host path: backslashes become slashes, and each component
// that has no exact match in its directory is looked up ignoring the case of A-Z (when
// several match, the first in byte order wins, so the choice is always the same).
// Components that do not exist are kept as written, so the result can name a file about
// to be created. A relative name stays relative to the current directory ("." when
// nothing is left of it). A name with a drive letter, or an empty name, gives no path.
std::optional<std::string> map_dos_path(std::string_view dos_name);

}  // namespace platform

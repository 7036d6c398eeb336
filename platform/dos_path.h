// Maps file names given the DOS way (GALMS.MSG, MHS\IN\0001) onto the Linux file system.
// This is the one place that does it: option files, mail files, the record manager's
// files, the fatal log and the directory search all go through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Turns a DOS name into a host path: backslashes become slashes, and each component
// that has no exact match in its directory is looked up ignoring letter case (when
// several match, the first in byte order wins). Components that do not exist are kept
// as written, so the result can name a file about to be created. A relative name stays
// relative to the current directory. A name with a drive letter ("C:...") has no meaning
// here and gives no path.
std::optional<std::string> map_dos_path(std::string_view dos_name);

}  // namespace platform

// What a convert between layouts changes in the order or meaning of keys: recman's layout
// (like a classic engine) honours descending segments, case-insensitive keys, a key that
// is null when any segment is, and the order of each segment's type; the common SQLite
// layout keeps a key's order as its column's SQLite order (the format's section 3, point
// 5, and section 4). One line per key and change, so that nothing the host relies on
// changes without a word. Segments of one key that collate by several ACS change
// nothing: both layouts keep each segment's own ACS (keys_t has one per segment row).
#pragma once

#include <string>
#include <vector>

#include "tools/engine_file.h"

namespace recman_tools {

// The lines for a file of this description moving into the common layout (to_common) or
// out of it into recman's.
std::vector<std::string> order_changes(const FileStat& stat, bool to_common);

}  // namespace recman_tools

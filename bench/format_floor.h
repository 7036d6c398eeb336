// What the common layout's bytes cost SQLite itself: the same number of message rows added
// through SQLite directly, in transactions of pelrix's batch size and with the engine's
// durability and page cache, once as the common layout stores a message (whole: the fixed
// part, the text room, the text) and once as recman's own layout keeps its bytes (the zeros
// of the text room left out). The two differ only in the bytes of each row.
#pragma once

#include <cstddef>
#include <filesystem>

namespace bench {

struct FormatFloor {
  double whole_ms = 0;   // per row, each message stored whole
  double packed_ms = 0;  // per row, each message without its text room's zeros
};

// Times rows rows of each kind into fresh files under root (removed afterwards), each
// message with text_bytes of text; the kind that goes first alternates with first_whole.
FormatFloor format_floor(const std::filesystem::path& root, int rows, std::size_t text_bytes,
                         bool first_whole);

}  // namespace bench

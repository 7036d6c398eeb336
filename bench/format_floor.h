// What the common layout's bytes cost SQLite itself: message rows added through SQLite
// directly to a file that already holds a base of them, in transactions of pelrix's batch
// size and with the engine's durability and page cache, once as the common layout stores a
// message (whole: the fixed part, the text room, the text) and once as recman's own layout
// keeps its bytes (the zeros of the text room left out). The two differ only in the bytes
// of each row.
#pragma once

#include <cstddef>
#include <filesystem>

namespace bench {

struct FloorTimes {
  double whole_ms = 0;   // per row, each message stored whole
  double packed_ms = 0;  // per row, each message without its text room's zeros
};

class FormatFloor {
 public:
  // Builds the two bases of base_rows messages each under root, each message with
  // base_text bytes of text.
  FormatFloor(const std::filesystem::path& root, int base_rows, std::size_t base_text);
  ~FormatFloor();
  FormatFloor(const FormatFloor&) = delete;
  FormatFloor& operator=(const FormatFloor&) = delete;

  // Times rows more rows of each kind, each with text bytes of text, into a fresh copy of
  // its base (removed afterwards); the kind that goes first alternates with first_whole.
  FloorTimes time(int rows, std::size_t text, bool first_whole) const;

 private:
  std::filesystem::path root_, whole_, packed_;
  int base_rows_;
};

}  // namespace bench

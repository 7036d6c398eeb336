// In-memory screen and keyboard for tests.
#include "platform/memory_console.h"

#include <cstring>

namespace platform {

namespace {

// Clips a run of cells to the 80 x 25 array; gives false when nothing of it is left.
bool clip_run(int* cell, int* count, int* skip) {
  *skip = 0;
  // A run that starts before the array loses its front: cell -3 with count 10 becomes cell 0,
  // count 7, skip 3.
  if (*cell < 0) {
    *skip = -*cell;
    *count += *cell;
    *cell = 0;
  }
  // For a start past the last cell this makes count negative, which the final test turns into
  // false.
  if (*cell + *count > kScreenCells) *count = kScreenCells - *cell;
  return *count > 0;
}

}  // namespace

// The cells array has no initializer, so this fill gives it its first contents.
MemoryScreen::MemoryScreen() {
  clear_screen(0x07);
}

void MemoryScreen::read_cells(int cell, std::uint8_t* out, int count) {
  int skip = 0;
  if (!clip_run(&cell, &count, &skip)) return;
  // Entries of out for clipped cells keep what the caller had there; skip keeps the others at
  // their own offsets.
  std::memcpy(out + skip * 2, cells + cell * 2, static_cast<std::size_t>(count) * 2);
}

void MemoryScreen::write_cells(int cell, const std::uint8_t* in, int count) {
  int skip = 0;
  if (!clip_run(&cell, &count, &skip)) return;
  std::memcpy(cells + cell * 2, in + skip * 2, static_cast<std::size_t>(count) * 2);
}

void MemoryScreen::read_hw_cursor(std::uint8_t* row, std::uint8_t* column) {
  ++cursor_reads;
  *row = cursor_row;
  *column = cursor_column;
}

void MemoryScreen::write_hw_cursor(std::uint8_t row, std::uint8_t column) {
  ++cursor_writes;
  cursor_row = row;
  cursor_column = column;
}

void MemoryScreen::set_cursor_lines(std::uint8_t start, std::uint8_t end) {
  cursor_start = start;
  cursor_end = end;
}

void MemoryScreen::clear_screen(std::uint8_t attribute) {
  for (int i = 0; i < kScreenCells; ++i) {
    cells[i * 2] = ' ';
    cells[i * 2 + 1] = attribute;
  }
  // Homes the cursor directly, so cursor_writes does not count it.
  cursor_row = 0;
  cursor_column = 0;
}

// Unlike the run calls this does not clip: column and row must lie on the screen.
CellValue MemoryScreen::cell(int column, int row) const {
  const int i = (row * kScreenColumns + column) * 2;
  return CellValue{cells[i], cells[i + 1]};
}

std::string MemoryScreen::row_text(int row) const {
  std::string text(kScreenColumns, ' ');
  for (int c = 0; c < kScreenColumns; ++c) {
    text[static_cast<std::size_t>(c)] = static_cast<char>(cells[(row * kScreenColumns + c) * 2]);
  }
  return text;
}

std::uint16_t MemoryKeyboard::take_keystroke() {
  // Counts takes from an empty queue too, where the 0 returned looks the same as a scripted 0.
  ++takes;
  if (keys.empty()) return 0;
  const std::uint16_t key = keys.front();
  keys.pop_front();
  return key;
}

}  // namespace platform

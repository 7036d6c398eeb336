// Screen writes turned into lines of text.
#include "platform/text_log.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace platform {

namespace {

constexpr int kColumns = kScreenColumns;

bool all_blank(const std::uint8_t* run, int count) {
  for (int i = 0; i < count; ++i) {
    if (run[i * 2] != ' ') return false;
  }
  return true;
}

}  // namespace

void TextLog::before_write(const std::uint8_t* cells, int cell, const std::uint8_t* run,
                           int count) {
  if (count <= 0 || cell < 0 || cell >= kScreenCells) return;
  if (cell + count > kScreenCells) count = kScreenCells - cell;
  if (count == 1) {
    text_cell(cells, cell / kColumns, cell % kColumns, run[0]);
    return;
  }
  // A run may cross rows; take it row by row.
  while (count > 0) {
    const int column = cell % kColumns;
    const int here = count < kColumns - column ? count : kColumns - column;
    run_written(cells, cell / kColumns, column, run, here);
    cell += here;
    run += here * 2;
    count -= here;
  }
}

void TextLog::text_cell(const std::uint8_t* cells, int row, int column, std::uint8_t ch) {
  chain_rows_ = 0;
  if (pending_ && row == row_) {
    if (column == next_) {
      if (column > last_) last_ = column;
      next_ = column + 1;
      return;
    }
    if (column == next_ - 1 && ch == ' ') {
      next_ = column;
      return;
    }
  }
  if (pending_) end_line(cells);
  for (; next_row_ < row; ++next_row_) out += '\n';
  pending_ = true;
  row_ = row;
  first_ = last_ = column;
  next_ = column + 1;
}

void TextLog::run_written(const std::uint8_t* cells, int row, int column, const std::uint8_t* run,
                          int count) {
  const int log_row = pending_ ? row_ : next_row_;
  const std::uint8_t* below = cells + ((row + 1) * kColumns + column) * 2;
  const std::uint8_t* here = cells + (row * kColumns + column) * 2;
  const auto bytes = static_cast<std::size_t>(count) * 2;
  // Scrolling fills each row of the window, top down, from the one below it, then
  // blanks the bottom row. Such a chain of copies counts only when it moved something,
  // so that blanks laid on blanks (a shadow, say) are not taken for a scroll.
  if (row + 1 < kScreenRows && std::memcmp(run, below, bytes) == 0 &&
      (chain_rows_ == 0 ||
       (row == chain_row_ + 1 && column == chain_column_ && count == chain_count_))) {
    if (chain_rows_ == 0) chain_moved_ = false;
    chain_moved_ = chain_moved_ || std::memcmp(run, here, bytes) != 0;
    ++chain_rows_;
    chain_row_ = row;
    chain_column_ = column;
    chain_count_ = count;
    return;
  }
  const bool scrolled = chain_rows_ > 0 && chain_moved_ && row == chain_row_ + 1 &&
                        column == chain_column_ && count == chain_count_ && all_blank(run, count);
  chain_rows_ = 0;
  if (row != log_row) return;
  if (pending_) {
    if (column > last_ || column + count <= first_) return;  // beside the line
    end_line(cells);
    if (scrolled) next_row_ = row;
  } else if (scrolled) {
    out += '\n';
  }
}

void TextLog::end_line(const std::uint8_t* cells) {
  int end = last_;
  const std::uint8_t* line = cells + row_ * kColumns * 2;
  while (end >= first_ && (line[end * 2] == ' ' || line[end * 2] == 0)) --end;
  for (int column = first_; column <= end; ++column) append_cp437(&out, line[column * 2]);
  out += '\n';
  pending_ = false;
  next_row_ = row_ + 1;
}

void TextLog::cursor_read() {
  cursor_read_ = true;
}

void TextLog::cursor_moved(const std::uint8_t* cells, int row) {
  if (pending_ && row != row_) end_line(cells);
  // Console output reads the cursor before it sets it; a setting without a reading is
  // a jump, and the rows jumped over are not empty lines of the text.
  if (!cursor_read_) next_row_ = row;
  cursor_read_ = false;
}

void TextLog::screen_cleared(const std::uint8_t* cells) {
  if (pending_) end_line(cells);
  next_row_ = 0;
  chain_rows_ = 0;
}

void TextLog::finish(const std::uint8_t* cells) {
  if (pending_) end_line(cells);
}

}  // namespace platform

// The screen as plain text lines, for a standard output that is not a terminal (a
// pipe, a file, cron's mail): what the console writes comes out line by line in the
// order written, as UTF-8 without any control or escape sequence.
//
// The rule. Characters written one cell at a time (the console's text) make up the
// current line: a run of cells on one row, each next to the one before (a blank written
// just left of the next cell, as a backspace does, edits the line). The line goes out,
// as the cells of that run now read on the screen with trailing blanks cut, when
//   - text is written anywhere but the next cell of the line (a new line, a wrap, a
//     carriage return, a jump of the cursor),
//   - the hardware cursor is put on another row (the end of a console call after a
//     line feed, or a move of the cursor),
//   - a run of several cells is written over it (the window scrolls or is cleared, a
//     picture is drawn over it),
//   - the screen is cleared, or the program ends.
// A line started below the row after the last line out is preceded by one empty line
// for each row skipped; a setting of the cursor that console output did not read first
// (a move of the cursor, not the end of a console call) is a jump, and the rows jumped
// over give no empty lines. Each scroll of the window with no text in its bottom row
// gives one empty line, so runs of empty lines come out as written. Pictures and
// shadows (runs of several cells) are not text and give no lines.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class TextLog {
 public:
  // Before cells change: cells is the screen as it is, the run is what will be written.
  void before_write(const std::uint8_t* cells, int cell, const std::uint8_t* run, int count);
  void cursor_read();
  void cursor_moved(const std::uint8_t* cells, int row);
  void screen_cleared(const std::uint8_t* cells);
  // Ends the current line, if there is one.
  void finish(const std::uint8_t* cells);

  // The text made so far; the caller writes it out and clears it.
  std::string out;

 private:
  void text_cell(const std::uint8_t* cells, int row, int column, std::uint8_t ch);
  void run_written(const std::uint8_t* cells, int row, int column, const std::uint8_t* run,
                   int count);
  void end_line(const std::uint8_t* cells);

  bool pending_ = false;  // a current line exists
  int row_ = 0;           // its row
  int first_ = 0;         // its first and last columns written
  int last_ = 0;
  int next_ = 0;              // the column where it goes on
  int next_row_ = 0;          // the row after the last line out
  bool cursor_read_ = false;  // the cursor was read since it was last set
  // The chain of runs just written that each copied the row below (a scroll under way).
  int chain_rows_ = 0;
  int chain_row_ = 0;  // the last row copied into, and the columns of the copies
  int chain_column_ = 0;
  int chain_count_ = 0;
  bool chain_moved_ = false;  // whether any of the copies changed its row
};

}  // namespace platform

// The progress row of the walk.
#include "import/progress.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "console/screen_areas.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

constexpr std::uint8_t kPlain = 0x07;  // light grey on black, as the screen is cleared
constexpr std::uint8_t kBar = 0x70;    // black on light grey: not one of the run's lines

bool forced = false;
bool showing = false;
std::int32_t total_files = 0;
std::uint64_t drawn_at = 0;

// Writes the row and has the screen drawn; the cursor stays where the output left it.
void draw_row(const char* text, std::uint8_t attribute) {
  std::uint8_t cells[platform::kScreenColumns * 2];
  const std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < platform::kScreenColumns; ++i) {
    cells[2 * i] = static_cast<std::uint8_t>(i < length ? text[i] : ' ');
    cells[2 * i + 1] = i < length ? attribute : kPlain;
  }
  platform::screen().write_cells(kProgressRow * platform::kScreenColumns, cells,
                                 platform::kScreenColumns);
  std::uint8_t row = 0, column = 0;
  get_cursor(&row, &column);
  set_cursor(row, column);
}

void draw(std::int32_t done) {
  char text[platform::kScreenColumns + 1];
  std::snprintf(text, sizeof text, " Mail files: %ld done, %ld to do ", static_cast<long>(done),
                static_cast<long>(total_files - done));
  draw_row(text, kBar);
  drawn_at = platform::steady_ms();
}

}  // namespace

void progress_start(std::int32_t total) {
  if (!forced && !platform::screen_drawn_on_terminal()) return;
  showing = true;
  total_files = total;
  std::uint8_t row = 0, column = 0;
  get_cursor(&row, &column);
  if (row >= kProgressRow) {
    // The output stands on the row: one line feed lifts it, as the next line would
    // have, and the output goes on from the row above.
    con_printf("\n");
    set_window(0, 0, platform::kScreenColumns - 1, kProgressRow - 1, 1);
    move_cursor(column, kProgressRow - 1);
  } else {
    set_window(0, 0, platform::kScreenColumns - 1, kProgressRow - 1, 1);
  }
  draw(0);
}

void progress_step(std::int32_t done) {
  if (!showing || platform::steady_ms() - drawn_at < kProgressEveryMs) return;
  draw(done);
}

void progress_end() {
  if (!showing) return;
  showing = false;
  draw_row("", kPlain);
  set_window(0, 0, platform::kScreenColumns - 1, platform::kScreenRows - 1, 1);
}

void progress_force(bool on) {
  forced = on;
}

// The two fatal entries and their steps: the entry count, the log line, the way out.

#include "fatal/fatal.h"

#include <string>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen_areas.h"
#include "fatal/log_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/stdio_query.h"
#include "util/datetime.h"

std::int16_t fatal_entry_count = 0;

namespace {

constexpr const char* kLogName = "CATASTRO.TXT";
constexpr int kFatalStatus = 90;
constexpr int kRebootStatus = 80;

std::string explanation;  // for the line on standard error; see fatal_explain
bool keep_log = true;

// The log is read as a DOS text file: every line feed goes out as CR LF.
std::string dos_text(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Without a drawn screen nobody sees the box; the message goes to standard error as well,
// on one line, with what explains it. A drawn screen shows the message in the box, but has
// no room for what explains it (a record-manager failure's status, path and reason): that
// line follows on standard error below the screen, once the terminal is put back.
void report_on_standard_error(const std::string& message) {
  const bool drawn = platform::screen_drawn_on_stdout();
  if (drawn && explanation.empty()) return;
  std::string line = message;
  if (!explanation.empty()) {
    line += " (";
    line += explanation;
    line += ')';
  }
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (drawn)
    platform::write_error_line_below_screen(line);
  else
    platform::write_error_line(line);
}

// The log line lost (a full disk, a file that cannot be made) is said on standard error,
// under the same rule as the message.
void report_lost_log_line() {
  if (platform::screen_drawn_on_stdout()) return;
  std::string line = "The line for CATASTRO.TXT could not be written: ";
  line += platform::file_error_text();
  platform::write_error_line(line);
}

}  // namespace

void fatal_enter() {
  set_cursor_shape(1);
  ++fatal_entry_count;
  if (fatal_entry_count == 1) return;

  // A second entry: something failed while a fatal path was under way. Nothing more is
  // drawn or logged; the notice stands on row 1 (the line feed goes to the window's
  // left column).
  set_window(12, 10, 70, 14, 0);
  move_cursor(0, 0);
  set_color(0x4E);
  con_printf("\n         \x10\x10\x10 YOU SHOULD REBOOT YOUR COMPUTER \x11\x11\x11\n");
  show_cursor(1);
  move_cursor(0, 23);
  platform::exit_process(kRebootStatus);
}

void fatal_vlog(std::int16_t blink, const char* format, va_list args) {
  draw_fatal_box(blink);
  con_printf("%s %s\n", date_dmy_text(packed_today()), time_text(packed_now()));

  va_list screen_args;
  va_copy(screen_args, args);
  con_vprintf(format, screen_args);
  va_end(screen_args);
  con_printf("\n");

  const std::string message = format_log_text(format, args);
  if (!keep_log) {
    report_on_standard_error(message);
    return;
  }
  platform::File* log = platform::file_open_append(kLogName);
  bool logged = false;
  if (log == nullptr) {
    con_printf("(Can't open CATASTRO.TXT)\n");
  } else {
    std::string line = date_dmy_text(packed_today());
    line += ' ';
    line += time_text(packed_now());
    line += ' ';
    line += message;
    line += '\n';
    const std::string bytes = dos_text(line);
    logged = platform::file_write(log, bytes.data(), bytes.size());
    // The close flushes the line; on a full disk that is where it fails.
    logged = platform::file_close(log) && logged;
  }
  report_on_standard_error(message);
  if (!logged) report_lost_log_line();

  if (fatal_entry_count != 1) return;
  // Opening once more tells whether the log can still be reached after the write-up.
  platform::File* again = platform::file_open_append(kLogName);
  if (again == nullptr) {
    con_printf("(Can't re-open CATASTRO.TXT)\n");
  } else {
    platform::file_close(again);
  }
}

void fatal_explain(const char* text) {
  explanation = text == nullptr ? "" : text;
}

void fatal_keep_log(bool keep) {
  keep_log = keep;
}

void fatal_log(std::int16_t blink, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fatal_vlog(blink, format, args);
  va_end(args);
}

void fatal_exit() {
  con_printf("\n\nUnexpected exit, no recovery method supplied...\n");
  move_cursor(0, 23);  // below the box and its shadow
  platform::exit_process(kFatalStatus);
}

void fatal_error(const char* format, ...) {
  fatal_enter();
  va_list args;
  va_start(args, format);
  fatal_vlog(1, format, args);
  va_end(args);
  set_cursor_shape(1);
  fatal_exit();
}

void out_of_memory() {
  fatal_enter();
  ++fatal_entry_count;  // now 2: fatal_log leaves out its second opening of the log
  fatal_log(0, "There is not enough memory to continue.");
  con_printf("Please either reduce your memory requirements\n");
  con_printf("or install more memory, and try again.\n");
  set_color(0x4E);
  con_printf("    << Press any key to proceed >>");
  read_key();
  fatal_exit();
}

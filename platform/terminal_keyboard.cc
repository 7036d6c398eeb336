// Keys from the terminal, read one keystroke's bytes at a time.
#include "platform/terminal_keyboard.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/cp437.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_session.h"

namespace platform {

namespace {

constexpr std::uint16_t kCtrlC = 0x2E03;
// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int kSequenceGapMs = 30;

int bytes_waiting() {
  int count = 0;
  if (::ioctl(STDIN_FILENO, FIONREAD, &count) != 0) return 0;
  return count;
}

// Waits up to timeout_ms (-1: without end) for input; false on a timeout or a signal.
bool wait_for_input(int timeout_ms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  const int n = ::poll(&p, 1, timeout_ms);
  return n > 0 && (p.revents & POLLIN) != 0;
}

// Reads one byte; -1 at end of input or on an error.
int read_byte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

int utf8_length(int lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::uint16_t read_escape() {
  std::string sequence(1, '\x1b');
  while (!sequence_complete(sequence) && sequence.size() < 16) {
    if (!wait_for_input(kSequenceGapMs)) break;
    const int byte = read_byte();
    if (byte < 0) break;
    sequence.push_back(static_cast<char>(byte));
  }
  if (sequence.size() == 1) return keystroke_of_character(0x1B);
  if (sequence.size() == 2 && sequence[1] != '[' && sequence[1] != 'O') {
    // Alt and a key: the key.
    return keystroke_of_character(static_cast<std::uint8_t>(sequence[1]));
  }
  return keystroke_of_sequence(sequence);
}

std::uint16_t read_character(int lead) {
  const int length = utf8_length(lead);
  if (length == 1) return keystroke_of_character(static_cast<std::uint8_t>(lead));
  char32_t cp = static_cast<char32_t>(lead & (0x3F >> (length - 1)));
  for (int i = 1; i < length; ++i) {
    if (!wait_for_input(kSequenceGapMs)) return 0;
    const int byte = read_byte();
    if (byte < 0 || (byte & 0xC0) != 0x80) return 0;
    cp = cp << 6 | static_cast<char32_t>(byte & 0x3F);
  }
  const int code = cp437_code(cp);
  return code < 0 ? 0 : keystroke_of_character(static_cast<std::uint8_t>(code));
}

}  // namespace

TerminalKeyboard::TerminalKeyboard() {
  start_terminal_session();
}

bool TerminalKeyboard::peek_keystroke() {
  if (stop_requested()) return true;
  return keys_from_terminal() && bytes_waiting() > 0;
}

std::uint16_t TerminalKeyboard::take_keystroke() {
  for (;;) {
    if (take_stop_request()) return kCtrlC;
    if (!keys_from_terminal()) return 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      // A signal: look for a stop request; after a stop and continue, show the screen.
      redraw_if_continued();
      continue;
    }
    if ((p.revents & POLLIN) == 0) return 0;  // the terminal hung up
    const int lead = read_byte();
    if (lead < 0) return 0;
    // Bytes that make no key known here (an unknown sequence, a character outside
    // code page 437) are dropped, and the wait goes on.
    const std::uint16_t keystroke = lead == 0x1B ? read_escape() : read_character(lead);
    if (keystroke != 0) return keystroke;
  }
}

Keyboard& terminal_keyboard() {
  static TerminalKeyboard* keyboard = new TerminalKeyboard;
  return *keyboard;
}

}  // namespace platform

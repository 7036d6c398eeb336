// Text and number helpers shared by the whole import driver.
#include "util/text.h"

#include <cstdio>

namespace {

// Twelve bytes hold a minus sign, ten digits and the terminating zero.
constexpr int kNumberBufferSize = 12;
constexpr int kNumberBuffers = 4;

char number_buffers[kNumberBuffers][kNumberBufferSize];
std::uint16_t number_index = 0;

// Only A-Z fold; bytes 128-255 are compared as they are, whatever the code page.
unsigned char fold(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<unsigned char>(u - 'A' + 'a');
  return u;
}

}  // namespace

char* long_to_text(std::int32_t value) {
  // The index moves before the write, so the first call of a run fills buffer 1.
  number_index = static_cast<std::uint16_t>((number_index + 1) % kNumberBuffers);
  char* buf = number_buffers[number_index];
  std::snprintf(buf, kNumberBufferSize, "%ld", static_cast<long>(value));
  return buf;
}

std::int16_t same_text(const char* a, const char* b) {
  for (; *a != 0; ++a, ++b) {
    if (fold(*a) != fold(*b)) return 0;
  }
  return *b == 0 ? 1 : 0;
}

std::int16_t starts_with(const char* prefix, const char* text) {
  // A text shorter than the prefix stops at its zero: zero never equals a folded
  // non-zero prefix character, so nothing behind the text is read.
  for (; *prefix != 0; ++prefix, ++text) {
    if (fold(*prefix) != fold(*text)) return 0;
  }
  return 1;
}

void copy_field(char* field, const char* source, std::int16_t size) {
  if (size <= 0) return;
  int written = 0;
  // The count is tested before the source byte is read.
  while (written < size - 1 && source[written] != 0) {
    field[written] = source[written];
    ++written;
  }
  // No byte of the field's earlier contents survives.
  while (written < size) field[written++] = 0;
}

const char* skip_blanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

char* skip_blanks(char* text) {
  while (*text == ' ') ++text;
  return text;
}

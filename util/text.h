// Small text and number helpers: decimal text of a 32-bit number, comparisons that fold
// only the letters A-Z, a bounded copy into a fixed-width field, and skipping blanks.
#pragma once

#include <cstdint>

// The decimal text of value, in one of four rotating static buffers: a result stays
// intact until four further calls.
char* long_to_text(std::int32_t value);

// 1 when a and b are equal with A-Z folded to a-z, else 0.
std::int16_t same_text(const char* a, const char* b);

// 1 when text begins with prefix (A-Z folded), else 0. Reads no byte past text's end.
std::int16_t starts_with(const char* prefix, const char* text);

// Copies at most size - 1 characters of source into field and zero-fills it to exactly
// size bytes. A size of 0 or less writes nothing.
void copy_field(char* field, const char* source, std::int16_t size);

// The first character of text that is not a space (0x20); tabs are not skipped.
const char* skip_blanks(const char* text);
char* skip_blanks(char* text);

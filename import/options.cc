// Readers of the host's option files. A file is scanned from its start as a stream of
// bytes: white space separates words, and the word directly before a "{" names the
// option whose value runs to the next "}" ("~" escapes the byte after it).
#include "import/options.h"

#include <cstring>

#include "platform/files.h"
#include "util/text.h"

namespace {

// One reader's collection state; it lives from call to call and is reset by each scan.
struct OptionState {
  char* buffer;      // limit characters and the terminating zero
  int limit;         // characters kept; later ones are dropped
  int length;        // write position
  bool cut;          // a byte was dropped since the buffer was last emptied
  bool word_ended;   // white space came after the last stored character
  bool value_mode;   // the matching value is being collected, white space included
  bool whole_value;  // this reader collects values in value mode
};

char option_buffer[51];
char word_buffer[12];
OptionState option_state{option_buffer, 50, 0, false, false, false, true};
OptionState word_state{word_buffer, 11, 0, false, false, false, false};

bool is_white(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

void empty_buffer(OptionState& s) {
  s.length = 0;
  s.cut = false;
  s.buffer[0] = 0;
}

// Adds one byte under the reader's rules: in word mode white space only ends the word,
// and the first byte after it starts the buffer afresh.
void option_store_char(OptionState& s, int c) {
  if (!s.value_mode && is_white(c)) {
    s.word_ended = true;
    return;
  }
  if (s.word_ended) {
    s.word_ended = false;
    empty_buffer(s);
  }
  if (s.length >= s.limit) {
    s.cut = true;
    return;
  }
  s.buffer[s.length++] = static_cast<char>(c);
  s.buffer[s.length] = 0;
}

// Reads past a value that is not wanted, up to its "}" or the end of the file.
void skip_value(platform::File* f) {
  for (int c; (c = platform::file_getc(f)) != -1 && c != '}';) {
    if (c == '~' && platform::file_getc(f) == -1) return;
  }
}

// Collects the wanted value into the buffer, up to its "}" or the end of the file.
void collect_value(OptionState& s, platform::File* f) {
  option_store_char(s, ' ');  // ends the name, so the first byte of the value replaces it
  empty_buffer(s);            // and a value with no byte stored is the empty text
  s.value_mode = s.whole_value;
  for (int c; (c = platform::file_getc(f)) != -1 && c != '}';) {
    if (c == '~' && (c = platform::file_getc(f)) == -1) break;
    option_store_char(s, c);
  }
  s.value_mode = false;
}

const char* scan(OptionState& s, const char* file, const char* name) {
  platform::File* f = platform::file_open_read(file);
  if (f == nullptr) return nullptr;
  s.value_mode = false;
  s.word_ended = false;
  empty_buffer(s);
  for (int c; (c = platform::file_getc(f)) != -1;) {
    if (c != '{') {
      option_store_char(s, c);
      continue;
    }
    // A name cut at the buffer's limit is longer than any name asked for; one with a
    // zero byte in it would compare as its part before the zero.
    if (s.cut || std::strlen(s.buffer) != static_cast<std::size_t>(s.length) ||
        same_text(s.buffer, name) == 0) {
      skip_value(f);
      continue;
    }
    collect_value(s, f);
    platform::file_close(f);
    return s.buffer;
  }
  platform::file_close(f);
  return nullptr;
}

}  // namespace

const char* msg_option(const char* file, const char* name) {
  return scan(option_state, file, name);
}

const char* msg_option_word(const char* file, const char* name) {
  return scan(word_state, file, name);
}

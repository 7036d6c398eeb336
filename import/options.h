// Readers of the host's option files: an option is a name, then its value in braces.
#pragma once

// The value of option name in file (at most 50 characters), or nullptr when the file
// cannot be opened or has no such option. The text lives until the next call.
const char* msg_option(const char* file, const char* name);

// The last blank-separated word of the value (at most 11 characters), or nullptr.
const char* msg_option_word(const char* file, const char* name);

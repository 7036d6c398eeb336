// Telling a classic Btrieve file by its first bytes, for the engine and the utility: the
// engine opens only its own files and refuses a classic one with a line that says how to
// convert it; the utility reads it with the classic reader instead.
#pragma once

#include <string>

namespace recman::classic {

// 5 or 6 when the file at path begins as a classic 5.x or 6.x file does; 0 when it does
// not or cannot be read.
int classic_file_version(const std::string& path);

// Empty unless path is a classic file; then the reason line for an Open of it: what the
// file is and the commands that convert it (the classic file kept beside the converted
// one under the name that backup_name gives).
std::string open_refusal(const std::string& path);

// The name a classic file is kept under once converted: the path with its extension
// replaced by .BTR (.btr when the extension is in lower case), or with .old added when it
// has that extension already.
std::string backup_name(const std::string& path);

// The path quoted for a shell when it needs it.
std::string shell_word(const std::string& path);

}  // namespace recman::classic

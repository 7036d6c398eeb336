// Why a path cannot be used, in the words a person looks for: a directory given where a
// file belongs, a directory on the way that does not exist, or the system's own reason
// (strerror). The record manager answers with a status only; these add the cause.
#pragma once

#include <string>

namespace recman_tools {

// The reason for errno value error on path: a missing directory on the way is named as
// such, a directory as a directory, anything else in the system's words.
std::string system_reason(const std::string& path, int error);

// Why path cannot be opened as a file, for reading or also for writing; empty when
// nothing is found against it (the failure lies inside the file).
std::string open_reason(const std::string& path, bool for_writing);

// Why a new file cannot be made at path; empty when nothing is found against it.
std::string create_reason(const std::string& path);

// True when both paths name one file that exists.
bool same_file(const std::string& a, const std::string& b);

// True when path names a directory.
bool is_directory(const std::string& path);

// Empty when path can be read as a file; else why not (a directory is refused here,
// since reading one fails only at the first read).
std::string input_reason(const std::string& path);

}  // namespace recman_tools

// File access for the program's own files: option files, mail files and the fatal log.
// Names are DOS names and go through map_dos_path first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct File;  // an open file; opaque to callers

struct OpenDirectory;  // dir_changes.h

// Opens an existing file for reading raw bytes. Does not follow a symbolic link in the
// last component and refuses anything that is not a regular file. nullptr on failure.
// A read that comes short ends the file for its stream: what it reads is the file as it
// was up to that moment.
File* file_open_read(const char* dos_name);

// The same for the entry name (as the system spells it) of a directory held open, with
// no mapping of its path: dos_name is what the file is called elsewhere (errors, the
// read observer).
File* file_open_read_in(OpenDirectory* dir, const char* name, const char* dos_name);

// Opens a file for appending, creating it when missing. nullptr on failure.
File* file_open_append(const char* dos_name);

// Opens a log for appending, creating it when missing: every write goes to the end of
// the file as it is then (O_APPEND, so that a log rotated away meanwhile, or another
// writer, loses nothing), and each line goes out whole when its line feed is written.
// nullptr on failure (file_error_text says why).
File* file_open_log(const char* dos_name);

// Reads the next byte; -1 at the end of the file or on an error.
int file_getc(File* file);

// The next byte without taking it; -1 at the end of the file or on an error.
int file_peek(File* file);

// Reads one line as fgets does: at most size - 1 bytes, up to and including a line feed,
// followed by a zero byte. Returns false, leaving buf untouched, at the end of the file.
bool file_gets(File* file, char* buf, int size);

// Reads up to size bytes; returns the number read.
std::size_t file_read(File* file, void* buf, std::size_t size);

// Writes size bytes; returns false when not all of them could be written.
bool file_write(File* file, const void* buf, std::size_t size);

// Closes the file (flushing what was written). False when what was written could not
// all be flushed; nullptr is ignored.
bool file_close(File* file);

// The system's words for why the last open, write or close here failed.
const char* file_error_text();

// What an open file is now: its size in bytes, its number of hard links and the time of
// its last change (nanoseconds since the epoch, as now_ns of clock.h counts).
struct FileFacts {
  std::uint64_t size;
  std::uint64_t links;
  std::int64_t modified_ns;
};

// Fills facts from the open file itself (not from its name); false when it cannot.
bool file_facts(File* file, FileFacts* facts);

// What a file opened for reading was at its open (no system call).
FileFacts file_open_facts(File* file);

// What a DOS name stands for, following symbolic links: no_path when it gives no host
// path (a drive letter, an empty name).
enum class PathKind { no_path, missing, directory, file, other };
PathKind path_kind(const char* dos_name);

// Deletes the named file; returns false when it could not be deleted (or the test seam
// of dir_changes.h refused it).
bool file_delete(const char* dos_name);

// Test seam: a function called with the DOS name of a file each time file_read has read
// from it (a test changes the file there, as a writer that is not done would); nullptr
// removes it.
void set_read_observer(void (*observer)(const char* dos_name));

}  // namespace platform

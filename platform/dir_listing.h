// Reading a host directory for the directory search: each entry's name and kind, and
// for one entry its size and local last-write time. Symbolic links are never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

enum class EntryKind { regular, directory, other };  // other: links, devices, FIFOs, sockets

struct DirEntry {
  std::string name;
  EntryKind kind;
};

struct EntryInfo {
  EntryKind kind;
  std::uint64_t size;
  bool writable;  // the owner may write it
  DosDate date;   // last write, local time
  DosTime time;   // hundredths 0
};

// Calls each for every entry of the host directory path ("." and ".." left out), in no
// set order, keeping none of them: a directory of any size is read in constant memory.
// False when the directory cannot be read.
bool scan_directory(const std::string& path,
                    const std::function<void(std::string_view name, EntryKind kind)>& each);

// The entries of the host directory path ("." and ".." left out), in no set order.
// Empty when the directory cannot be read.
std::optional<std::vector<DirEntry>> list_directory(const std::string& path);

// What lstat tells of path, or nothing when it is gone.
std::optional<EntryInfo> read_entry(const std::string& path);

}  // namespace platform

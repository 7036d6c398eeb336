// For the crash model (testsupport/CRASH_MODEL.md): the recorder's bookkeeping in the
// recording process. It keeps the names under the model's root as the run changes them
// (each with the model's inode), turns each change into an event of the log, and voids
// the recording (a fault event) for a change it cannot place.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/crash_disk.h"
#include "testsupport/crash_log.h"

namespace crash {
namespace recorder_detail {

struct SqliteFile {
  std::uint32_t inode;
  std::string path;       // root-relative
  bool sync_dir = false;  // the unix layer syncs the directory at the first sync
};

struct State {
  bool recording = false;  // false: calls pass, syncs are left out, nothing is logged
  std::string root;        // absolute
  int log_fd = -1;
  std::map<std::string, std::uint32_t> names;  // root-relative path -> inode, as it is now
  std::uint32_t next_inode = 1;
  std::map<const void*, SqliteFile> sqlite_files;
};
inline State state;
// Held by each recorded call from the system call to its event, so that calls made on
// several threads (the import's deletions on helper threads) reach the log whole and in
// the order they took effect.
inline std::recursive_mutex calls_lock;
using Held = std::lock_guard<std::recursive_mutex>;

inline void emit(Event e) {
  if (state.recording) write_event(state.log_fd, e);
}
inline void fault(const std::string& what) {
  Event e;
  e.op = Op::kFault;
  e.name = what;
  emit(e);
}

// A path made absolute (from the current directory) and rid of "." and "..".
inline std::string absolute(const std::string& path) {
  std::string whole = path;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    whole = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + path;
  }
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= whole.size();) {
    std::size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The root-relative path, or none for a path outside the root.
inline std::optional<std::string> relative(const std::string& path) {
  if (path.empty()) return std::nullopt;  // SQLite's nameless temporary files
  std::string whole = absolute(path);
  if (whole == state.root) return std::string();
  if (whole.compare(0, state.root.size() + 1, state.root + "/") != 0) return std::nullopt;
  return whole.substr(state.root.size() + 1);
}

// The path an open descriptor stands for.
inline std::string path_of_fd(int fd) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

inline std::string path_at(int dir_fd, const char* name) {
  if (name[0] == '/') return name;
  if (dir_fd == AT_FDCWD) return name;
  return path_of_fd(dir_fd) + "/" + name;
}

// A file made under path (now existing), unless the model knows it already.
inline void created(const std::string& path, Source source) {
  std::optional<std::string> rel = relative(path);
  if (!state.recording || !rel || state.names.count(*rel)) return;
  Event e;
  e.op = Op::kCreate;
  e.source = source;
  e.inode = state.next_inode++;
  split(*rel, &e.dir, &e.name);
  state.names[*rel] = e.inode;
  emit(e);
}

// A rename (op kRename) or link (kLink) from one path to another that was made.
inline void moved(Op op, const std::string& from, const std::string& to, Source source) {
  std::optional<std::string> a = relative(from), b = relative(to);
  if (!state.recording || (!a && !b)) return;
  Event e;
  e.op = op;
  e.source = source;
  std::string dir_b;
  if (a && b) {
    split(*a, &e.dir, &e.name);
    split(*b, &dir_b, &e.name2);
  }
  if (!a || !b || e.dir != dir_b) {
    fault("a move between directories: " + from + " to " + to);
    return;
  }
  auto known = state.names.find(*a);
  if (known == state.names.end()) {
    fault("a move of a file the model does not know: " + from);
    return;
  }
  e.inode = known->second;
  if (op == Op::kRename) state.names.erase(known);
  state.names[*b] = e.inode;
  emit(e);
}

inline void removed(const std::string& path, Source source) {
  std::optional<std::string> rel = relative(path);
  if (!state.recording || !rel) return;
  auto known = state.names.find(*rel);
  if (known == state.names.end()) {
    fault("a removal of a file the model does not know: " + path);
    return;
  }
  Event e;
  e.op = Op::kUnlink;
  e.source = source;
  e.inode = known->second;
  split(*rel, &e.dir, &e.name);
  state.names.erase(known);
  emit(e);
}

inline void sync_dir_of(const std::string& rel, Source source) {
  Event e;
  e.op = Op::kSyncDir;
  e.source = source;
  std::string name;
  split(rel, &e.dir, &name);
  emit(e);
}

// An fsync of a descriptor, of a file or a directory, as the model takes it; no sync is
// made.
inline int synced(int fd, Source source) {
  std::optional<std::string> rel = relative(path_of_fd(fd));
  struct stat st;
  if (!state.recording || !rel || ::fstat(fd, &st) != 0) return 0;
  Event e;
  e.source = source;
  if (S_ISDIR(st.st_mode)) {
    e.op = Op::kSyncDir;
    e.dir = *rel;
  } else {
    auto known = state.names.find(*rel);
    if (known == state.names.end()) {
      fault("a sync of a file the model does not know: " + *rel);
      return 0;
    }
    e.op = Op::kSyncFile;
    e.inode = known->second;
  }
  emit(e);
  return 0;
}

}  // namespace recorder_detail
}  // namespace crash

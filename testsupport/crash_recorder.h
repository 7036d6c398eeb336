// For the crash model (testsupport/CRASH_MODEL.md): the layers that record what a run does
// to the disk under the model's root, in the process that runs it. Three feed one log:
// SQLite's file layer (the forwarding layer, which also stands for the directory syncs
// SQLite's own unix layer makes inside its sync and delete calls), the record manager's
// table of file calls and the platform's. None of them makes a sync: durability is the
// model's to decide. Install them in a child process only, before its first file call.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "recman/file_calls.h"
#include "testsupport/crash_disk.h"
#include "testsupport/crash_log.h"
#include "testsupport/crash_recorder_state.h"
#include "testsupport/forwarding_vfs.h"

namespace crash {
namespace recorder_detail {

inline void on_sqlite_call(const testsupport::FileCall& c) {
  Held held(calls_lock);
  if (!state.recording) return;
  if (c.kind == testsupport::kDelete) {
    std::optional<std::string> rel = relative(c.name);
    removed(c.name, Source::kSqlite);
    if (rel && (c.flags & 1)) sync_dir_of(*rel, Source::kSqlite);
    return;
  }
  if (c.kind == testsupport::kOpenFile) {
    std::optional<std::string> rel = relative(c.name);
    if (!rel) return;
    if (!state.names.count(*rel)) {
      if (!(c.flags & SQLITE_OPEN_CREATE)) {
        fault("SQLite opened a file the model does not know: " + *rel);
        return;
      }
      created(c.name, Source::kSqlite);
    }
    // The unix layer syncs the directory of a journal it opened to create, at its first
    // sync (its UNIXFILE_DIRSYNC).
    const int journal = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
    state.sqlite_files[c.file] = {state.names[*rel], *rel,
                                  (c.flags & SQLITE_OPEN_CREATE) && (c.flags & journal)};
    return;
  }
  auto open = state.sqlite_files.find(c.file);
  if (open == state.sqlite_files.end()) return;  // outside the root
  if (c.kind == testsupport::kCloseFile) {
    state.sqlite_files.erase(open);
    return;
  }
  Event e;
  e.source = Source::kSqlite;
  e.inode = open->second.inode;
  if (c.kind == testsupport::kWrite) {
    e.op = Op::kWrite;
    e.offset = static_cast<std::uint64_t>(c.offset);
    e.data.assign(static_cast<const char*>(c.data), static_cast<std::size_t>(c.amount));
  } else if (c.kind == testsupport::kTruncate) {
    e.op = Op::kTruncate;
    e.offset = static_cast<std::uint64_t>(c.offset);
  } else {
    e.op = Op::kSyncFile;
  }
  emit(e);
  if (c.kind == testsupport::kSync && open->second.sync_dir) {
    open->second.sync_dir = false;
    sync_dir_of(open->second.path, Source::kSqlite);
  }
}

// The record manager's table.
inline int recman_open(const char* path, int flags, mode_t mode) {
  Held held(calls_lock);
  int fd = ::open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT)) created(path, Source::kRecman);
  return fd;
}
inline int recman_mkostemp(char* path_template, int flags) {
  Held held(calls_lock);
  int fd = ::mkostemp(path_template, flags);
  if (fd >= 0) created(path_template, Source::kRecman);
  return fd;
}
inline int recman_link(const char* from, const char* to) {
  Held held(calls_lock);
  int rc = ::link(from, to);
  if (rc == 0) moved(Op::kLink, from, to, Source::kRecman);
  return rc;
}
inline int recman_rename(const char* from, const char* to) {
  Held held(calls_lock);
  int rc = ::rename(from, to);
  if (rc == 0) moved(Op::kRename, from, to, Source::kRecman);
  return rc;
}
inline int recman_unlink(const char* path) {
  Held held(calls_lock);
  int rc = ::unlink(path);
  if (rc == 0) removed(path, Source::kRecman);
  return rc;
}
inline int recman_fsync(int fd) {
  Held held(calls_lock);
  return synced(fd, Source::kRecman);
}
inline const recman::FileCalls kRecmanCalls = {recman_open,   recman_mkostemp, recman_link,
                                               recman_rename, recman_unlink,   recman_fsync};

// The platform's table.
inline int platform_open(const char* path, int flags, mode_t mode) {
  Held held(calls_lock);
  int fd = ::open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT)) created(path, Source::kPlatform);
  return fd;
}
inline ssize_t platform_write(int fd, const void* data, std::size_t size) {
  Held held(calls_lock);
  ssize_t n = ::write(fd, data, size);
  if (n <= 0 || !state.recording) return n;
  std::optional<std::string> rel = relative(path_of_fd(fd));
  if (!rel) return n;
  auto known = state.names.find(*rel);
  if (known == state.names.end()) {
    fault("a write to a file the model does not know: " + *rel);
    return n;
  }
  Event e;
  e.op = Op::kWrite;
  e.source = Source::kPlatform;
  e.inode = known->second;
  e.offset = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR) - n);
  e.data.assign(static_cast<const char*>(data), static_cast<std::size_t>(n));
  emit(e);
  return n;
}
inline int platform_fsync(int fd) {
  Held held(calls_lock);
  return synced(fd, Source::kPlatform);
}
inline int platform_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                              unsigned flags) {
  Held held(calls_lock);
  int rc = ::renameat2(from_dir, from, to_dir, to, flags);
  if (rc == 0) moved(Op::kRename, path_at(from_dir, from), path_at(to_dir, to), Source::kPlatform);
  return rc;
}
inline int platform_unlinkat(int dir, const char* name, int flags) {
  Held held(calls_lock);
  int rc = ::unlinkat(dir, name, flags);
  if (rc == 0) removed(path_at(dir, name), Source::kPlatform);
  return rc;
}
inline const platform::FileCalls kPlatformCalls = {platform_open, platform_write, platform_fsync,
                                                   platform_renameat2, platform_unlinkat};

inline void install() {
  testsupport::install_forwarding_vfs("pelrix-crash-model", nullptr);
  testsupport::set_file_call_observer(on_sqlite_call, false);
  recman::set_file_calls(&kRecmanCalls);
  platform::set_file_calls(&kPlatformCalls);
}

}  // namespace recorder_detail

// In the recording process, before the run: record what it does under root (absolute,
// as the tree disk was read from there) into the log descriptor.
inline void prepare_recording(const std::string& root, const Disk& disk, int log_fd) {
  namespace d = recorder_detail;
  d::state = d::State{};
  d::state.recording = true;
  d::state.root = d::absolute(root);
  d::state.log_fd = log_fd;
  for (const auto& [dir, entries] : disk.dirs)
    for (const auto& [name, inode] : entries) {
      d::state.names[join(dir, name)] = inode;
      if (inode >= d::state.next_inode) d::state.next_inode = inode + 1;
    }
}

// Installs the recording layers (after prepare_recording).
inline void install_recorder() {
  recorder_detail::install();
}

// Installs the layers without recording: every call is made but the syncs, which a run
// whose durability is not in question (the judge of a state) need not wait for.
inline void install_without_syncs() {
  recorder_detail::state.recording = false;
  recorder_detail::install();
}

// Says in the log that the run got this far (a call returned).
inline void milestone(const std::string& what) {
  recorder_detail::Held held(recorder_detail::calls_lock);
  Event e;
  e.op = Op::kMilestone;
  e.name = what;
  recorder_detail::emit(e);
}

}  // namespace crash

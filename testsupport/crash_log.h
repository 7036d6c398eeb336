// For the crash model (testsupport/CRASH_MODEL.md): the log of what a recorded run did to
// the disk, one event per change, and its form on the pipe from the recording process.
// Paths are relative to the model's root ("" is the root itself, "MHS/IN" a directory in
// it); files are told apart by inode numbers of the model's own, never reused.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace crash {

enum class Op : std::uint8_t {
  kCreate,     // a new empty file `inode` under `dir`/`name`
  kWrite,      // `data` written into `inode` at `offset`
  kTruncate,   // `inode` cut (or grown) to `offset` bytes
  kSyncFile,   // `inode`'s data durable (fsync, fdatasync, SQLite's xSync)
  kLink,       // `dir`/`name2` made a second name of `inode`, which is `dir`/`name`
  kRename,     // `dir`/`name` (that is `inode`) renamed to `dir`/`name2`, over what was there
  kUnlink,     // `dir`/`name` (that is `inode`) removed
  kSyncDir,    // the entries of `dir` durable (fsync of the directory)
  kMilestone,  // `name`: the run got this far (a call returned), for the judge of a state
  kFault,      // `name`: the recorder saw a change it cannot model; the recording is void
};

// Who made the change: for the report of a cut.
enum class Source : std::uint8_t { kSqlite, kRecman, kPlatform, kRun };

struct Event {
  Op op = Op::kFault;
  Source source = Source::kRun;
  std::uint32_t inode = 0;
  std::uint64_t offset = 0;
  std::string dir, name, name2, data;
};

// One line on an event, for the report of a cut: "sqlite write GALMSG.DAT-journal
// 4096 at 0".
inline std::string describe(const Event& e, const std::string& path_of_inode = {}) {
  static const char* const kOps[] = {"create", "write",  "truncate", "sync",    "link",
                                     "rename", "unlink", "sync dir", "reached", "fault"};
  static const char* const kSources[] = {"sqlite", "recman", "platform", "run"};
  std::string text =
      std::string(kSources[static_cast<int>(e.source)]) + " " + kOps[static_cast<int>(e.op)] + " ";
  auto path = [&](const std::string& name) { return e.dir.empty() ? name : e.dir + "/" + name; };
  switch (e.op) {
    case Op::kWrite:
      return text + path_of_inode + " " + std::to_string(e.data.size()) + " at " +
             std::to_string(e.offset);
    case Op::kTruncate:
      return text + path_of_inode + " to " + std::to_string(e.offset);
    case Op::kSyncFile:
      return text + path_of_inode;
    case Op::kLink:
    case Op::kRename:
      return text + path(e.name) + " to " + e.name2;
    case Op::kSyncDir:
      return text + (e.dir.empty() ? "." : e.dir);
    case Op::kMilestone:
    case Op::kFault:
      return text + e.name;
    default:
      return text + path(e.name);
  }
}

namespace log_detail {

inline void put(std::string& out, const void* p, std::size_t n) {
  out.append(static_cast<const char*>(p), n);
}
inline void put_text(std::string& out, const std::string& s) {
  std::uint32_t n = static_cast<std::uint32_t>(s.size());
  put(out, &n, sizeof n);
  out += s;
}
inline bool get(const std::string& in, std::size_t& at, void* p, std::size_t n) {
  if (in.size() - at < n) return false;
  std::memcpy(p, in.data() + at, n);
  at += n;
  return true;
}
inline bool get_text(const std::string& in, std::size_t& at, std::string& s) {
  std::uint32_t n = 0;
  if (!get(in, at, &n, sizeof n) || in.size() - at < n) return false;
  s.assign(in, at, n);
  at += n;
  return true;
}

}  // namespace log_detail

// Writes the event to fd whole, in one write, so that events from one process never
// interleave; false when it could not.
inline bool write_event(int fd, const Event& e) {
  namespace d = log_detail;
  std::string body;
  d::put(body, &e.op, 1);
  d::put(body, &e.source, 1);
  d::put(body, &e.inode, sizeof e.inode);
  d::put(body, &e.offset, sizeof e.offset);
  for (const std::string* s : {&e.dir, &e.name, &e.name2, &e.data}) d::put_text(body, *s);
  std::string out;
  d::put_text(out, body);
  for (std::size_t at = 0; at < out.size();) {
    ssize_t n = ::write(fd, out.data() + at, out.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// The events in bytes as write_event wrote them; false when the bytes end in the middle
// of one (the recording process died while writing it).
inline bool read_events(const std::string& bytes, std::vector<Event>* events) {
  namespace d = log_detail;
  for (std::size_t at = 0; at < bytes.size();) {
    std::string body;
    if (!d::get_text(bytes, at, body)) return false;
    Event e;
    std::size_t b = 0;
    if (!d::get(body, b, &e.op, 1) || !d::get(body, b, &e.source, 1) ||
        !d::get(body, b, &e.inode, sizeof e.inode) ||
        !d::get(body, b, &e.offset, sizeof e.offset) || !d::get_text(body, b, e.dir) ||
        !d::get_text(body, b, e.name) || !d::get_text(body, b, e.name2) ||
        !d::get_text(body, b, e.data)) {
      return false;
    }
    events->push_back(std::move(e));
  }
  return true;
}

}  // namespace crash

// Steps along a key (Get Next, Get Previous) and in physical order (Step Next, Step
// Previous). A block that stepped the same way last time reads the records ahead of it by
// one seek and takes the following steps from them, without a lock held between calls:
// they are used only while the file is as it was when they were read. A commit of
// another connection shows in the file's change counter, read from the file at each step
// (SQLite raises it with every commit in rollback-journal mode); a write of this Engine,
// and any transaction of its own, drop them.
//
// Where the file system is local, SQLite maps the file's first bytes, and its reads of
// them (this stamp, and its own check of the counter at the start of every read
// transaction) are copies from the mapping, without a system call: a mapping shares the
// page cache that other processes' writes go to. On a network file system, where it need
// not, and wherever SQLite makes no mapping, they are read from the file.
#include <sys/vfs.h>

#include <algorithm>

#include "recman/engine_impl.h"
#include "recman/status.h"

namespace recman {
namespace {

// A seek reads this many rows ahead at first, twice as many at each seek of the same walk,
// up to the larger figure, and stops early past a number of bytes.
constexpr std::size_t kFirstRows = 8;
constexpr std::size_t kMostRows = 128;
constexpr std::size_t kMostBytes = 256 * 1024;

constexpr int kStampAt = 18;  // the stamp's offset in the file header
// SQLite's mapping of each file: the header, and too little for any page (SQLite maps a
// page only with 256 bytes to spare after it), so that SQLite reads and caches its pages
// as it does without one.
constexpr int kMappedBytes = 512;

// Network file systems, whose mappings may not see other clients' writes.
bool network_file_system(const std::string& path) {
  struct statfs s {};
  if (statfs(path.c_str(), &s) != 0) return true;  // unknown: as if it were one
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE (sshfs and the like)
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x01021997UL:  // 9P
    case 0x0BD00BD0UL:  // Lustre
    case 0x47504653UL:  // GPFS
    case 0x564C:        // NCP
    case 0x7461636FUL:  // OCFS2
      return true;
    default:
      return false;
  }
}

// The file's stamp now; false when it cannot be read, or the file is in WAL mode, where
// commits leave the header alone.
bool read_stamp(const AttachedFile& f, FileStamp* stamp) {
  if (f.handle == nullptr || f.handle->pMethods == nullptr) return false;
  if (f.handle->pMethods->xRead(f.handle, stamp->data(), static_cast<int>(stamp->size()),
                                kStampAt) != SQLITE_OK) {
    return false;
  }
  return (*stamp)[0] != 2 && (*stamp)[1] != 2;
}

}  // namespace

void Engine::Impl::map_stamp(const AttachedFile& f, const std::string& path) {
  if (network_file_system(path)) return;
  // A refusal leaves SQLite without a mapping, and read_stamp reads the file.
  std::string pragma = "PRAGMA " + f.schema + ".mmap_size = " + std::to_string(kMappedBytes);
  exec(pragma.c_str());
}

bool Engine::Impl::take_ahead(Cursor& c, int path, bool forward, Found* found) {
  ReadAhead& a = c.ahead;
  if (a.next == a.count) return false;
  FileStamp now;
  if (a.path != path || a.forward != forward || a.after != c.position || c.deleted ||
      a.writes != writes || transaction || !read_stamp(*c.file, &now) || now != a.stamp) {
    a.drop();
    return false;
  }
  // Swapped, not copied: the row takes found's buffers for the next seek to fill.
  Found& row = a.rows[a.next++];
  found->place.swap(row.place);
  found->position = row.position;
  found->data.swap(row.data);
  a.after = found->position;
  return true;
}

std::int16_t Engine::Impl::walk(Cursor& c, int path, bool forward, Found* found) {
  if (take_ahead(c, path, forward, found)) return kSuccess;
  AttachedFile& f = *c.file;
  ReadAhead& a = c.ahead;
  const bool ahead = !transaction && c.walked == path && c.walked_forward == forward;
  const bool going_on = a.path == path && a.forward == forward && a.after == c.position;
  // Outside a transaction the seek is one statement, its own read transaction.
  if (transaction) {
    if (std::int16_t status = begin_on(c, false)) return status;
  }
  std::int16_t status = kSuccess;
  {
    Rows q = f.layout->along(path, forward, ahead, c.place, c.position);
    if (!q.ok()) {
      status = kIoError;
    } else {
      int rc = q.next(found);
      if ((rc & 0xff) == SQLITE_CORRUPT) {
        // SQLite's own finding, or the rows' (a damaged index out of order).
        status = refuse(kIoError, f.path + " is damaged (recman check tells more)");
      } else if (rc != SQLITE_ROW) {
        status = rc == SQLITE_DONE ? std::int16_t{kEndOfFile} : sqlite_status(rc);
      }
      a.drop();
      // The stamp is read while the statement holds the file's shared lock, so that it is
      // the stamp of what the rows are.
      if (status == kSuccess && ahead && read_stamp(f, &a.stamp)) {
        a.path = path;
        a.forward = forward;
        a.after = found->position;
        a.writes = writes;
        a.size = going_on ? std::clamp(2 * a.size, kFirstRows, kMostRows) : kFirstRows;
        std::size_t bytes = found->data.size();
        while (a.count < a.size && bytes < kMostBytes) {
          if (a.count == a.rows.size()) a.rows.emplace_back();
          if ((rc = q.next(&a.rows[a.count])) != SQLITE_ROW) break;
          bytes += a.rows[a.count++].data.size();
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) a.drop();
      }
    }
  }
  if (transaction) status = end_work(status);
  return status;
}

}  // namespace recman

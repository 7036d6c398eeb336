// Steps along a key (Get Next, Get Previous) and in physical order (Step Next, Step
// Previous). A block that stepped the same way last time reads the records ahead of it by
// one seek and takes the following steps from them, without a lock held between calls:
// they are used only while the file is as it was when they were read. A commit of
// another connection shows in the file's change counter, read from the file at each step
// (SQLite raises it with every commit in rollback-journal mode); a write of this Engine,
// and any transaction of its own, drop them.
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

// The file's stamp now; false when it cannot be read, or the file is in WAL mode, where
// commits leave the header alone.
bool read_stamp(const AttachedFile& f, FileStamp* stamp) {
  if (f.handle == nullptr || f.handle->pMethods == nullptr) return false;
  if (f.handle->pMethods->xRead(f.handle, stamp->data(), static_cast<int>(stamp->size()), 18) !=
      SQLITE_OK) {
    return false;
  }
  return (*stamp)[0] != 2 && (*stamp)[1] != 2;
}

}  // namespace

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

// The engine's SQLite connection: files attached and detached, the unit of work of each
// operation, and transactions.
//
// All files of an Engine are attached to one connection, so that SQLite commits a
// transaction that wrote several of them through a super-journal: atomic across the
// files, as long as the main database of the connection is a real file. The main
// database is therefore an empty file made beside the first file opened (it is never
// written; the super-journal of a commit is made beside it, on the same disk as the data,
// which a commit needs to stay atomic through a power loss). It is the connection's mark
// (leftovers.h): held locked while the connection lives and removed when it ends, so that
// the super-journals and marks of connections that died can be told apart and removed.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "recman/engine_impl.h"
#include "recman/file_calls.h"
#include "recman/leftovers.h"
#include "recman/status.h"

namespace recman {
namespace {

// The most pages of a file whose readers do not wait that a transaction keeps in the cache
// before it writes them to the file (4 KB pages: 256 MB).
constexpr int kHeldPages = 65536;

// True when the file's header says it is in WAL mode (bytes 18 and 19 are 2).
bool in_wal_mode(const AttachedFile& f) {
  std::uint8_t versions[2] = {};
  if (f.handle == nullptr || f.handle->pMethods == nullptr ||
      f.handle->pMethods->xRead(f.handle, versions, 2, 18) != SQLITE_OK) {
    return false;
  }
  return versions[0] == 2 || versions[1] == 2;
}

// The files named for a reason line: "A", "A or B", "A, B or C".
std::string named(const std::vector<AttachedFile*>& held) {
  std::string names;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (i > 0) names += i + 1 == held.size() ? " or " : ", ";
    names += held[i]->path;
  }
  return names;
}

// A URI for ATTACH, so that the file is opened without being created.
std::string file_uri(const std::string& path) {
  std::string uri = "file:";
  for (char ch : path) {
    if (ch == '%' || ch == '?' || ch == '#') {
      static const char hex[] = "0123456789ABCDEF";
      unsigned char u = static_cast<unsigned char>(ch);
      uri += '%';
      uri += hex[u >> 4];
      uri += hex[u & 15];
    } else {
      uri += ch;
    }
  }
  return uri;
}

// An Engine serves one thread at a time, so its connection needs none of SQLite's own
// locking of a connection against other threads (a mutex taken by every call into SQLite).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// kFull is SQLite's EXTRA: in rollback-journal mode FULL leaves the journal's deletion,
// which is the commit of a transaction over one file, unsynced, and a power loss soon
// after may bring the journal back and roll the committed transaction back with it.
const char* synchronous_pragma(Durability d) {
  switch (d) {
    case Durability::kFull:
      return "EXTRA";
    case Durability::kNormal:
      return "NORMAL";
    case Durability::kOff:
      return "OFF";
  }
  return "EXTRA";
}

}  // namespace

std::int16_t Engine::Impl::connect(const std::string& near_path) {
  if (db) return kSuccess;
  if (settings.read_only) {
    // A reader commits nothing over several files, so it needs no mark on the disk.
    int rc = sqlite3_open_v2(":memory:", &db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
      return sqlite_status(rc);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, settings.busy_timeout_ms);
    return kSuccess;
  }
  std::string candidates[] = {directory_of(near_path), getenv("TMPDIR") ? getenv("TMPDIR") : "",
                              "/tmp"};
  for (const std::string& dir : candidates) {
    if (dir.empty() || !make_mark(dir, &mark, &mark_fd)) continue;
    int rc = sqlite3_open_v2(mark.c_str(), &db, kOpenFlags, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_exec(db, "PRAGMA main.user_version", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
      drop_mark(mark, mark_fd);
      mark_fd = -1;
      continue;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, settings.busy_timeout_ms);
    sweep(dir);  // the attach that follows finds it swept when it is the file's directory
    return kSuccess;
  }
  return kIoError;
}

void Engine::Impl::disconnect_if_idle() {
  if (!db || transaction) return;
  for (const auto& f : files) {
    if (f) return;
  }
  fixed.clear();
  sqlite3_stmt* st = nullptr;
  while ((st = sqlite3_next_stmt(db, nullptr)) != nullptr) sqlite3_finalize(st);
  sqlite3_close(db);
  db = nullptr;
  if (mark_fd >= 0) drop_mark(mark, mark_fd);
  mark_fd = -1;
  swept.clear();
}

int Engine::Impl::exec(const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

int Engine::Impl::run_fixed(const char* sql) {
  sqlite3_stmt*& st = fixed[sql];
  if (!st &&
      sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    st = nullptr;
    return exec(sql);
  }
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

std::int16_t Engine::Impl::attach_status(int rc) {
  // A reader may not play a journal back; SQLite leaves it as it is and says so.
  if (rc == SQLITE_READONLY_ROLLBACK)
    return refuse(kAccessDenied,
                  "a journal of a write that was cut off lies beside the file; the next "
                  "program that writes the file rolls it back");
  return sqlite_status(rc);
}

std::int16_t Engine::Impl::attach(const std::string& path, dev_t device, ino_t inode,
                                  AttachedFile** out) {
  if (std::int16_t status = connect(path)) return status;
  int slot = 0;
  while (slot < kMaxOpenFiles && files[static_cast<std::size_t>(slot)]) ++slot;
  if (slot == kMaxOpenFiles) return kFileTableFull;

  auto f = std::make_unique<AttachedFile>();
  f->slot = slot;
  f->schema = "f" + std::to_string(slot);
  f->path = path;
  f->device = device;
  f->inode = inode;

  // A journal under the file may be what kept a dead connection's super-journal.
  const bool had_journal = access((path + "-journal").c_str(), F_OK) == 0;
  sqlite3_stmt* st = nullptr;
  std::string sql = "ATTACH ?1 AS " + f->schema;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    std::string uri = file_uri(path) + (settings.read_only ? "?mode=ro" : "?mode=rw");
    sqlite3_bind_text(st, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) {
    disconnect_if_idle();
    return attach_status(rc);
  }
  rc = open_layout(db, f->schema, path, &reason, &f->layout);
  if (rc == SQLITE_OK)
    rc = sqlite3_file_control(db, f->schema.c_str(), SQLITE_FCNTL_FILE_POINTER, &f->handle);
  if (rc == SQLITE_OK) {
    std::string pragma =
        "PRAGMA " + f->schema + ".synchronous = " + synchronous_pragma(settings.durability);
    rc = exec(pragma.c_str());
  }
  if (rc == SQLITE_OK && settings.cache_kib > 0) {
    std::string pragma =
        "PRAGMA " + f->schema + ".cache_size = -" + std::to_string(settings.cache_kib);
    rc = exec(pragma.c_str());
  }
  if (rc == SQLITE_OK && (settings.cache_kib > 0 || !f->layout->readers_wait())) {
    // A page cache that spills writes the file in the middle of the work, under the lock
    // that keeps the other engine's readers out, and waits for it (and a small cache would
    // spill, syncing the journal, at every batch): the work stays in the cache up to this
    // many pages, and is written by the commit alone.
    std::string pragma = "PRAGMA " + f->schema + ".cache_spill = " + std::to_string(kHeldPages);
    rc = exec(pragma.c_str());
  }
  if (rc == SQLITE_OK) map_stamp(*f, path);
  if (rc != SQLITE_OK) {
    std::string detach_sql = "DETACH " + f->schema;
    exec(detach_sql.c_str());
    disconnect_if_idle();
    return attach_status(rc);
  }
  *out = f.get();
  files[static_cast<std::size_t>(slot)] = std::move(f);
  if (settings.read_only) return kSuccess;
  // SQLite has now played back a journal left under the file; what it left and no
  // longer needs, and what dead connections left beside the file, goes.
  drop_headless_journal(**out);
  sweep(directory_of(path), had_journal);
  return kSuccess;
}

void Engine::Impl::sweep(const std::string& dir, bool again) {
  // Once per directory and connection, since a directory's listing costs about as much as
  // the rest of an open when it holds some hundred files; again once a journal went that
  // may have kept a super-journal.
  bool done = false;
  for (const std::string& d : swept) done = done || d == dir;
  if (done && !again) return;
  if (!done) swept.push_back(dir);
  remove_leftovers(dir, mark);
}

void Engine::Impl::drop_headless_journal(const AttachedFile& f) {
  const std::string journal = f.path + "-journal";
  if (access(journal.c_str(), F_OK) != 0) return;
  // The file's write lock (a write transaction that writes nothing) keeps every writer,
  // and so every journal in the making, away; a writer at work means no waiting.
  sqlite3_busy_timeout(db, 0);
  std::string take = "BEGIN; " + f.layout->touch_sql(false);
  if (exec(take.c_str()) == SQLITE_OK && journal_is_headless(journal))
    file_calls().unlink(journal.c_str());
  if (!sqlite3_get_autocommit(db)) exec("ROLLBACK");
  sqlite3_busy_timeout(db, settings.busy_timeout_ms);
}

void Engine::Impl::detach(AttachedFile* f) {
  f->layout.reset();  // with its prepared statements
  sqlite3_finalize(f->hold);
  f->hold = nullptr;
  if (f->exclusive) {
    std::string pragma = "PRAGMA " + f->schema + ".locking_mode = NORMAL";
    exec(pragma.c_str());
  }
  std::string sql = "DETACH " + f->schema;
  exec(sql.c_str());
  files[static_cast<std::size_t>(f->slot)].reset();
  disconnect_if_idle();
}

void Engine::Impl::release(AttachedFile* f) {
  if (--f->handles > 0) return;
  // A file written in the open transaction stays attached until the transaction ends.
  if (!sql_transaction) detach(f);
}

std::int16_t Engine::Impl::begin_work() {
  if (transaction_lost) return transaction_lost;
  if (transaction && !sql_transaction) {
    int rc = run_fixed("BEGIN");
    if (rc != SQLITE_OK) return sqlite_status(rc);
    sql_transaction = true;
  }
  int rc = run_fixed("SAVEPOINT work");
  return sqlite_status(rc);
}

std::int16_t Engine::Impl::end_work(std::int16_t status) {
  AttachedFile* held = sql_transaction ? nullptr : unit_hold;
  unit_hold = nullptr;
  if (status == kSuccess) {
    // Outside a transaction this is the commit.
    int rc = held ? commit_holding("RELEASE work", {held}) : run_fixed("RELEASE work");
    if (rc == SQLITE_OK) return kSuccess;
    status = held && (rc & 0xff) == SQLITE_BUSY ? refuse_busy_commit({held}) : sqlite_status(rc);
  }
  if (sqlite3_get_autocommit(db)) {
    // SQLite ended the transaction itself (it does after some I/O errors): within a
    // Begin/End, nothing of it is kept, and the caller must learn so at End.
    if (sql_transaction) {
      sql_transaction = false;
      transaction_lost = status;
      transaction_over();
    }
    return status;
  }
  if (sql_transaction) {
    run_fixed("ROLLBACK TO work");
    run_fixed("RELEASE work");
  } else {
    run_fixed("ROLLBACK");
  }
  return status;
}

std::int16_t Engine::Impl::lose_transaction_on(std::int16_t status) {
  if (status == kSuccess || !sql_transaction) return status;
  if (!sqlite3_get_autocommit(db)) run_fixed("ROLLBACK");
  sql_transaction = false;
  transaction_lost = status;
  transaction_over();
  return status;
}

void Engine::Impl::transaction_over() {
  for (auto& f : files) {
    if (!f) continue;
    f->write_locked = f->written = false;
    f->layout->transaction_ended();
  }
}

std::int16_t Engine::Impl::end_transaction(bool commit) {
  if (!transaction) return kNoTransaction;
  ++writes;
  std::int16_t status = kSuccess;
  if (sql_transaction) {
    // What the layouts kept back for the commit goes in first; should that fail, the
    // transaction is rolled back below, as after a COMMIT that SQLite could not make.
    int rc = SQLITE_OK;
    for (auto& f : files) {
      if (commit && f && rc == SQLITE_OK) rc = f->layout->before_commit();
    }
    const bool committing = rc == SQLITE_OK;
    std::vector<AttachedFile*> held;
    for (auto& f : files)
      if (f && f->write_locked && !f->layout->readers_wait()) held.push_back(f.get());
    if (committing) {
      rc = commit && !held.empty() ? commit_holding("COMMIT", held)
                                   : run_fixed(commit ? "COMMIT" : "ROLLBACK");
    }
    const bool busy_held = committing && !held.empty() && (rc & 0xff) == SQLITE_BUSY;
    if (rc != SQLITE_OK && commit && committing && !busy_held && !sqlite3_get_autocommit(db)) {
      // Readers held the file past the busy timeout: the transaction stays open, so
      // that End can be tried again or the work aborted.
      return sqlite_status(rc);
    }
    // A file whose readers do not wait is never kept waiting for: the work goes at once.
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) run_fixed("ROLLBACK");
    status = busy_held ? refuse_busy_commit(held) : sqlite_status(rc);
  } else if (commit && transaction_lost) {
    status = transaction_lost;
  }
  transaction = false;
  sql_transaction = false;
  transaction_lost = 0;
  transaction_over();
  for (auto& f : files) {
    if (f && f->handles == 0) detach(f.get());
  }
  disconnect_if_idle();
  return status;
}

}  // namespace recman

namespace recman {

std::int16_t Engine::Impl::hold_for_writing(AttachedFile& f) {
  if (f.layout->readers_wait() || settings.read_only) return kSuccess;
  if (sql_transaction ? f.write_locked : unit_hold == &f) return kSuccess;
  if (!f.hold) {
    const std::string sql = f.layout->touch_sql(false);
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &f.hold, nullptr) !=
        SQLITE_OK) {
      f.hold = nullptr;
      return kIoError;
    }
  }
  // Waiting for the write lock holds nothing that keeps the other engine's readers out;
  // its writers, which never wait, fail while recman holds it, so it is held briefly.
  sqlite3_busy_timeout(db, settings.common_busy_ms);
  int rc = sqlite3_step(f.hold);
  sqlite3_reset(f.hold);
  sqlite3_busy_timeout(db, settings.busy_timeout_ms);
  if (rc != SQLITE_DONE) {
    if ((rc & 0xff) != SQLITE_BUSY) return sqlite_status(rc);
    return refuse(kFileInUse, f.path + " is being written by another program, which did not " +
                                  "let it go within " + std::to_string(settings.common_busy_ms) +
                                  " ms: nothing was written; try again later");
  }
  if (sql_transaction) {
    f.write_locked = true;
  } else {
    unit_hold = &f;
  }
  return kSuccess;
}

std::int16_t Engine::Impl::begin_on(Cursor& c, bool alone) {
  if (std::int16_t status = begin_read(alone)) return status;
  if (!transaction || c.read_only) return kSuccess;
  std::int16_t status = hold_for_writing(*c.file);
  return status ? end_read(alone, status) : std::int16_t{kSuccess};
}

int Engine::Impl::commit_holding(const char* sql, const std::vector<AttachedFile*>&) {
  // A commit that waited would hold SQLite's pending lock while it waits, and every read
  // of the other engine fails at once while that lock is held.
  sqlite3_busy_timeout(db, 0);
  int rc = run_fixed(sql);
  sqlite3_busy_timeout(db, settings.busy_timeout_ms);
  return rc;
}

std::int16_t Engine::Impl::refuse_busy_commit(const std::vector<AttachedFile*>& held) {
  return refuse(kFileInUse,
                named(held) +
                    " is being read by another program (an engine of the common layout keeps a "
                    "file locked for reading while it is idle after a read), and recman does not "
                    "wait for it, which would make that program's reads fail: nothing was "
                    "written; try again when that program has let the file go");
}

std::int16_t Engine::Impl::check_wal(AttachedFile& f) {
  if (!sql_transaction || f.written) return kSuccess;
  f.written = true;
  f.wal = in_wal_mode(f);
  for (auto& g : files) {
    if (!g || g.get() == &f || !g->written || !(f.wal || g->wal)) continue;
    AttachedFile& w = f.wal ? f : *g;
    AttachedFile& other = f.wal ? *g : f;
    return refuse(kAccessDenied,
                  w.path + " is in WAL journal mode, in which SQLite commits a transaction over " +
                      "several files atomically per file only: recman does not write it in one " +
                      "transaction with " + other.path +
                      "; set the file back to the rollback journal while no program has it open " +
                      "(sqlite3 FILE \"PRAGMA journal_mode=DELETE\")");
  }
  return kSuccess;
}

}  // namespace recman

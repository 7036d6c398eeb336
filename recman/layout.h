// What the operations ask of a file's tables, whatever layout they are in: a storage layout
// keeps a file's description, its records by position, and each key's order, and writes
// them. The operations, the currency of position blocks, read-ahead, units of work and
// transactions are written once above this interface (engine.cc, reads.cc, read_ahead.cc,
// writes.cc, connection.cc); each layout's SQL and encoding lie in a folder of their own
// (own/: recman's layouts 1 and 2 of SCHEMA.md; common/: the common layout of FILE.DB).
// LAYOUTS.md says how they fit together.
//
// Every layout runs its statements on the Engine's one connection, on the file attached
// as its schema, so that one SQL transaction spans files of any layout. A layout never
// begins, ends or rolls back a transaction: the operations do, around each call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recman/filespec.h"
#include "recman/statement.h"

namespace recman {

// The path of a walk: a key number, or the physical order of the Step operations.
inline constexpr int kPhysical = -1;
inline constexpr int kNoPath = -2;

// A record a read found: its place on the key read along (empty in physical order), its
// position and its bytes. A place is the layout's own token for where the record stands in
// the key's order, opaque to the operations: the layout that gave it takes it back to go
// on from there. An empty place means the record is not in the key's order.
struct Found {
  std::string place;
  std::int64_t position = 0;
  std::string data;
};

// A record's row as a layout read it: its bytes, and what it keeps beside them that
// gives the record's place on each key (layout 2: the sequence of each key's entry; the
// common layout: each key's place, from the key columns stored).
struct RecordRow {
  std::string data;
  std::vector<std::int64_t> sequences;
  std::vector<std::string> places;
};

// The search of a keyed get: from a key value, or from either end of the key.
enum class Search { kEqual, kGreaterOrEqual, kGreater, kLess, kLessOrEqual, kFirst, kLast };

class Layout;

// The records that a layout's statements give, one at a time, in the order of a walk: the
// rows of the first statement, then those of the next (a layout that keeps a key's order
// in several ranges reads them one after the other). The statements are reset when the
// rows go.
class Rows {
 public:
  using Take = void (*)(const Layout& layout, const Statement& q, Found* found);
  static constexpr int kMostStatements = 3;

  Rows(const Layout& layout, Take take, sqlite3_stmt* first, sqlite3_stmt* second = nullptr,
       sqlite3_stmt* third = nullptr)
      : layout_(&layout), take_(take), q_{Statement(first), Statement(second), Statement(third)} {}
  bool ok() const { return q_[0].ok(); }
  // The i-th statement, to bind its parameters before the first row is read.
  Statement& statement(int i = 0) { return q_[i]; }
  // SQLITE_ROW with *found set to the next record, SQLITE_DONE after the last, or an error.
  int next(Found* found) {
    for (;;) {
      int rc = q_[at_].step();
      if (rc == SQLITE_ROW) {
        take_(*layout_, q_[at_], found);
        if (goes_on_ != nullptr) {
          if (!goes_on_(last_, *found, forward_)) return SQLITE_CORRUPT;
          last_.place = found->place;
          last_.position = found->position;
        }
        return rc;
      }
      if (rc != SQLITE_DONE || at_ + 1 == kMostStatements || !q_[at_ + 1].ok()) return rc;
      ++at_;
    }
  }

  // Whether after lies beyond before along a walk that goes forward (or back).
  using GoesOn = bool (*)(const Found& before, const Found& after, bool forward);
  // Rows of a walk from the record from (only its place and position count), which a
  // layout whose order it can tell checks: a row that does not go on beyond the one before
  // (a damaged file's index out of order) ends them with SQLITE_CORRUPT, so that no walk
  // goes round for ever.
  void keep_order(GoesOn goes_on, bool forward, const std::string& place, std::int64_t position) {
    goes_on_ = goes_on;
    forward_ = forward;
    last_.place = place;
    last_.position = position;
  }

 private:
  const Layout* layout_;
  Take take_;
  Statement q_[kMostStatements];
  int at_ = 0;
  GoesOn goes_on_ = nullptr;
  bool forward_ = true;
  Found last_;  // the last row given (or where the walk began): its place and position
};

// What a write knows of the unit of work it runs in.
struct WriteUnit {
  bool transaction;    // an SQL transaction (Begin/End) goes on after this write
  bool& write_locked;  // that transaction holds the file's write lock; the write sets it
                       // once it has taken the lock inside such a transaction
  // An insert's position: 0 for the next after the last, else the position the record
  // takes, which the operations have checked lies above every position the file holds.
  std::int64_t position = 0;
};

class Layout {
 public:
  virtual ~Layout() = default;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // The file's description, as the file gives it.
  const FileSpec& spec() const { return spec_; }
  const std::string& schema() const { return schema_; }

  // ---- reads: SQLITE_ROW with the record, SQLITE_DONE when there is none, or an error ----

  // The first record of a search on key in the key's order; value is a key value of the
  // key's length for every search but kFirst and kLast. kEqual gives none unless a
  // record's key equals value.
  virtual int seek(int key, Search how, const std::uint8_t* value, Found* found) = 0;

  // The records that follow (forward) or precede, along path: on a key, the record at
  // place; in physical order (kPhysical), position (0 before the first record, INT64_MAX
  // after the last). Only the first when many is false, else all of them in order, read
  // as the caller steps. place must stay unchanged while the rows are read. A layout
  // whose statements cannot be prepared gives rows that are not ok().
  virtual Rows along(int path, bool forward, bool many, const std::string& place,
                     std::int64_t position) = 0;

  // The row of the record at position.
  virtual int read(std::int64_t position, RecordRow* row) = 0;

  // The place on key of the record at position, whose row is given; SQLITE_DONE when the
  // record is in no place of the key's order.
  virtual int place_of(int key, std::int64_t position, const RecordRow& row,
                       std::string* place) = 0;
  // True when place_of runs no statement: it takes the place from the row.
  virtual bool places_from_rows() const = 0;

  // The record count and the number of unique values of each key (unique has one entry
  // per key), as Stat reports them. SQLite's code.
  virtual int counts(std::uint32_t* records, std::vector<std::uint32_t>* unique) = 0;

  // ---- writes: a status; the operations have checked the call and begun the unit ----

  // True when, in a transaction that holds the file, an insert can first check everything
  // that could refuse it and then write without a savepoint of its own (bare).
  virtual bool inserts_bare() const = 0;

  // Inserts record, with the values it gives autoincrement keys of 0 written into it, and
  // sets *position and, when path is a key, the record's place on it. *wrote tells a bare
  // insert that failed whether it changed the file (its transaction is then lost).
  virtual std::int16_t insert(WriteUnit unit, bool bare, std::string* record, int path,
                              std::int64_t* position, std::string* place, bool* wrote) = 0;

  // Replaces the record at position with record, into which the layout may write values
  // it gives (autoincrement keys). seen, when given, is the record as the caller last
  // read it: a stored record that differs, or none, gives 80. When the key path (a key,
  // or kPhysical) changes its value, *place becomes the record's new place.
  virtual std::int16_t update(WriteUnit unit, std::int64_t position, const std::string* seen,
                              std::string* record, int path, std::string* place) = 0;

  // Deletes the record at position; seen as for update.
  virtual std::int16_t remove(WriteUnit unit, std::int64_t position, const std::string* seen) = 0;

  // Inserts records in order, each as a bare insert() (so only where inserts_bare()) that
  // gives no autoincrement value back, until one is refused or fails: *done of them went
  // in, the last at *last; *wrote as for insert. A layout may write many records per
  // statement; this one inserts them one at a time.
  virtual std::int16_t insert_batch(WriteUnit unit, const std::string_view* records,
                                    std::size_t count, std::size_t* done, std::int64_t* last,
                                    bool* wrote);

  // ---- the end of a transaction ----

  // Writes what the layout kept back from the writes of the SQL transaction for its end,
  // just before the transaction's COMMIT. SQLite's code; a failure leaves the operations
  // to roll the transaction back.
  virtual int before_commit() { return SQLITE_OK; }
  // The SQL transaction ended, committed or rolled back: what was kept back for it goes.
  virtual void transaction_ended() {}

  // ---- the file as a whole ----

  // True when the other programs that read the file wait for a lock. A file whose readers
  // do not wait (the common layout's other engine fails at once) is written under its
  // write lock taken first with a short wait, and committed without waiting holding the
  // lock that keeps readers out (connection.cc).
  virtual bool readers_wait() const = 0;

  // An UPDATE of the file's description that changes no value. With write false it
  // matches no row: inside a transaction it takes the file's write lock and writes
  // nothing. With write true it writes the page, as a commit in exclusive locking mode
  // needs to keep SQLite's exclusive lock.
  virtual std::string touch_sql(bool write) const = 0;

 protected:
  Layout(sqlite3* db, std::string schema, std::string path, std::string* reason)
      : db_(db), schema_(std::move(schema)), path_(std::move(path)), reason_(reason) {}

  // Gives status, with why as the reason line of the call (Engine::last_reason).
  std::int16_t refuse(std::int16_t status, std::string why) const {
    *reason_ = std::move(why);
    return status;
  }

  sqlite3* db_;         // the Engine's connection
  std::string schema_;  // the name the file is attached by
  std::string path_;    // the file's path, for reason lines
  std::string* reason_;
  FileSpec spec_;
};

// The layout of the file attached as schema, with its description read: asks each layout
// in turn whether the file is one of its own. SQLite's code; SQLITE_NOTADB when no layout
// takes the file or its description does not hold (status 30). path names the file in
// reason lines; reason is the Engine's reason line, which the layout sets when it refuses
// a call (or the file) for a reason that its status does not say.
int open_layout(sqlite3* db, const std::string& schema, const std::string& path,
                std::string* reason, std::unique_ptr<Layout>* layout);

}  // namespace recman

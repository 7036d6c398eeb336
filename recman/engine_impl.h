// The inside of an Engine: one SQLite connection with each open file attached to it,
// the files, and the currency of every position block. Shared by the sources of the
// operations, which reach a file's tables only through its layout (layout.h).
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recman/filespec.h"
#include "recman/layout.h"
#include "recman/recman.h"

namespace recman {

// One file attached to the connection, shared by every position block open on it.
struct AttachedFile {
  int slot = 0;
  std::string schema;  // "f<slot>"
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  std::unique_ptr<Layout> layout;  // the file's tables, in the layout it is in
  int handles = 0;                 // position blocks open on it; at 0 it is detached, at the
                                   // end of the transaction if one is active
  bool exclusive = false;          // opened in exclusive mode: the SQLite lock is held
  sqlite3_file* handle = nullptr;  // SQLite's own open file, to read the header
  bool write_locked = false;       // the open SQL transaction holds its write lock
  bool written = false;            // the open SQL transaction wrote it
  bool wal = false;                // and found it in WAL mode then
  sqlite3_stmt* hold = nullptr;    // takes its write lock (Layout::touch_sql), when it needs it

  const FileSpec& spec() const { return layout->spec(); }
};

// What tells that a file changed: the bytes of its header from offset 18 to 27, with
// SQLite's change counter, which every commit in rollback-journal mode raises.
using FileStamp = std::array<std::uint8_t, 10>;

// The records that follow a block's current record along its walk, read by one seek and
// given out by the next steps as long as the file is as it was then.
struct ReadAhead {
  int path = kNoPath;
  bool forward = true;
  std::int64_t after = 0;    // the position of the record that rows[next] follows
  std::uint64_t writes = 0;  // Engine::Impl::writes when it was read
  FileStamp stamp{};         // the file's stamp when it was read
  std::vector<Found> rows;   // rows[next] to rows[count - 1] are still to be given; the
                             // others keep their buffers for the next seek
  std::size_t count = 0;
  std::size_t next = 0;
  std::size_t size = 0;  // rows the last seek asked for

  void drop() { count = next = 0; }
};

// The currency of one position block.
struct Cursor {
  bool in_use = false;
  std::uint32_t generation = 0;
  AttachedFile* file = nullptr;
  bool read_only = false;
  int key_path = -1;          // key of the last keyed operation; -1 after a step
  std::string place;          // the current record's place on key_path (layout.h), if any
  std::int64_t position = 0;  // current record (physical currency); 0: none
  bool deleted = false;       // the current record was deleted through this block
  bool key_only = false;      // a key-only get placed the block: no record to change
  bool known = false;         // seen holds the record as this block last saw it
  std::string seen;

  int walked = kNoPath;        // the path of the last step, when the block stepped last time
  bool walked_forward = true;  // and its direction
  ReadAhead ahead;

  // Makes the record at position, with its place on key (-1: none), the current record.
  // Its place and bytes are swapped in: *key_place and *record get the block's former
  // buffers, to be filled by the next read without a new allocation.
  void make_current(int key, std::string* key_place, std::int64_t at, std::string* record);
};

struct Engine::Impl {
  explicit Impl(const Settings& s);
  ~Impl();

  Settings settings;
  std::uint32_t serial = 0;
  sqlite3* db = nullptr;
  std::string mark;  // the connection's main database, locked through mark_fd (leftovers.h)
  int mark_fd = -1;
  std::vector<std::string> swept;  // directories whose leftovers this connection removed
  std::array<std::unique_ptr<AttachedFile>, kMaxOpenFiles> files;
  std::vector<Cursor> cursors;
  bool transaction = false;               // Begin Transaction seen
  bool sql_transaction = false;           // BEGIN issued to SQLite
  std::int16_t transaction_lost = 0;      // SQLite rolled it back: the status that did it
  std::uint64_t writes = 0;               // raised by every write and transaction boundary, so that
                                          // no read-ahead outlives a change of this Engine's own
  std::string reason;                     // Engine::last_reason of the call under way
  AttachedFile* unit_hold = nullptr;      // outside a transaction: the file whose readers do not
                                          // wait that the unit of work holds for writing
  Found found_buffer;                     // what a read found, its buffers kept from call to call
  std::string record_buffer;              // the record a write was given, the same
  std::vector<std::uint8_t> insert_area;  // a record of insert_many, for Insert
  std::vector<std::string_view> batch_records;  // the records of one batch of insert_many

  // Gives status, with why as the reason line of the call.
  std::int16_t refuse(std::int16_t status, std::string why) {
    reason = std::move(why);
    return status;
  }

  // connection.cc
  std::int16_t connect(const std::string& near_path);
  void disconnect_if_idle();
  int exec(const char* sql);
  // Lets SQLite map the first bytes of f, at path, where that is safe (read_ahead.cc).
  void map_stamp(const AttachedFile& f, const std::string& path);
  int run_fixed(const char* sql);  // a statement without parameters, prepared once
  std::unordered_map<std::string, sqlite3_stmt*> fixed;
  std::int16_t attach(const std::string& path, dev_t device, ino_t inode, AttachedFile** out);
  std::int16_t attach_status(int rc);  // the status of an attach that SQLite refused
  void detach(AttachedFile* f);
  void drop_headless_journal(const AttachedFile& f);       // leftovers.h
  void sweep(const std::string& dir, bool again = false);  // remove_leftovers, once per connection
  void release(AttachedFile* f);  // a block closed it: detach now or at transaction end
  std::int16_t begin_work();      // the unit of one operation
  std::int16_t end_work(std::int16_t status);
  // A failed operation that wrote without a savepoint: the transaction is rolled back and
  // lost (End gives the status). The status, unchanged.
  std::int16_t lose_transaction_on(std::int16_t status);
  // The unit of a read: outside a transaction, a read of one statement (alone) is its own
  // read transaction and needs none.
  std::int16_t begin_read(bool alone) { return alone && !transaction ? 0 : begin_work(); }
  std::int16_t end_read(bool alone, std::int16_t status) {
    return alone && !transaction ? status : end_work(status);
  }
  std::int16_t end_transaction(bool commit);
  // Before a write to f, or inside a transaction before any use of f, for a file whose
  // readers do not wait: takes f's write lock in the unit of work under way, waiting at
  // most Settings::common_busy_ms for another writer (85 with a reason line after that).
  std::int16_t hold_for_writing(AttachedFile& f);
  // The unit of a read on c's file: begin_read, then inside a transaction hold_for_writing.
  std::int16_t begin_on(Cursor& c, bool alone);
  // A commit (COMMIT, or RELEASE of the unit) of work that holds files whose readers do
  // not wait: without waiting, so that no lock that keeps their readers out is held while
  // waiting; SQLite's code. On SQLITE_BUSY the work is rolled back.
  int commit_holding(const char* sql, const std::vector<AttachedFile*>& held);
  // 85, with the reason line of a commit that found held files read by another program.
  std::int16_t refuse_busy_commit(const std::vector<AttachedFile*>& held);
  // Refuses (46, with a reason line) a write to f inside a transaction that would join a
  // file in WAL mode to another file: SQLite commits such a transaction atomically per
  // file only.
  std::int16_t check_wal(AttachedFile& f);
  void transaction_over();  // the SQL transaction ended: no file held, nothing kept back

  // engine.cc
  std::int16_t open(std::uint8_t* block, void* key, std::uint8_t key_length, std::int8_t mode);
  std::int16_t close(Cursor& c, std::uint8_t* block);
  Cursor* cursor(const std::uint8_t* block);
  void reset();

  // reads.cc
  std::int16_t get(Cursor& c, int op, bool key_only, void* data, std::uint16_t* length, void* key,
                   int key_number, std::uint8_t key_length);
  std::int16_t step(Cursor& c, int op, void* data, std::uint16_t* length);
  std::int16_t get_position(Cursor& c, void* data, std::uint16_t* length);
  std::int16_t get_direct(Cursor& c, void* data, std::uint16_t* length, void* key, int key_number,
                          std::uint8_t key_length);
  std::int16_t stat(Cursor& c, void* data, std::uint16_t* length);

  // read_ahead.cc
  std::int16_t walk(Cursor& c, int path, bool forward, Found* found);
  bool take_ahead(Cursor& c, int path, bool forward, Found* found);

  // writes.cc
  WriteUnit unit_of(AttachedFile& f);            // a write to f in the unit of work under way
  std::int16_t ready_to_write(AttachedFile& f);  // hold_for_writing, then check_wal
  // at: the position the record takes (0: the next after the last).
  std::int16_t insert(Cursor& c, void* data, std::uint16_t* length, void* key, int key_number,
                      std::uint8_t key_length, std::int64_t at = 0);
  std::int16_t insert_many(Cursor& c, const std::uint8_t* const* records,
                           const std::uint16_t* lengths, std::size_t count, std::size_t* inserted);
  std::int16_t update(Cursor& c, void* data, std::uint16_t* length, void* key, int key_number,
                      std::uint8_t key_length);
  std::int16_t remove(Cursor& c);
};

// Copies a record into the caller's data area: as much as fits, the data length set to
// it, and 22 when the record did not fit.
std::int16_t give_data(void* data, std::uint16_t* length, const std::string& bytes);

// The file that a Create of name makes in layout (create.cc): name itself for recman's
// own layout, the FILE.db beside it for the common one. 0, or the status that refuses
// it with its reason line in *reason when the status alone does not say why: a file of
// the other layout would stand beside it under one name (59), several FILE.db lie there
// already (11), a file at name is kept (59) unless replace is given.
std::int16_t create_target(const std::string& name, FileLayout layout, bool replace,
                           std::string* target, std::string* reason);

// Creates a file at path (create.cc).
std::int16_t create_file(const std::string& path, const std::uint8_t* data, std::size_t length,
                         bool replace, Durability durability, FileLayout layout);

// The file name in a key area: up to a blank or a zero byte.
std::string key_area_name(const void* key, std::uint8_t key_length);

}  // namespace recman

// The Btrieve call: operation codes decoded, position blocks checked, and the
// operations on files as a whole (open, close, create, transactions, version, reset).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "recman/classic/probe.h"
#include "recman/engine_impl.h"
#include "recman/status.h"
#include "recman/which_file.h"

namespace recman {
namespace {

// What the engine writes into a position block: a mark, the engine, the block's slot
// and its generation, so that a stale or foreign block is told apart (status 3).
constexpr std::uint8_t kBlockMark[4] = {'R', 'c', 'P', 'B'};

// Starting at 1 and atomic, it gives engines made on different threads different serials, so a
// block opened by one engine is refused by another in the same process.
std::atomic<std::uint32_t> next_serial{1};

std::uint32_t read32(const std::uint8_t* p) {
  return get32(p);
}

}  // namespace

// The name ends at the first zero byte, the first space or key_length, whichever comes first, so
// the key area needs no terminator and "A B.DAT" gives "A". An empty result is what open and
// Create turn into kInvalidFileName.
std::string key_area_name(const void* key, std::uint8_t key_length) {
  if (key == nullptr) return {};
  const char* text = static_cast<const char*>(key);
  std::size_t n = 0;
  while (n < key_length && text[n] != '\0' && text[n] != ' ') ++n;
  return std::string(text, n);
}

// Copies as much as fits and sets *length to the bytes copied, not the bytes wanted: 100 bytes
// into room for 40 gives 40 bytes, length 40 and kDataBufferLength. A null data counts as no room.
// length itself must not be null; dispatch sees to that for its callers.
std::int16_t give_data(void* data, std::uint16_t* length, const std::string& bytes) {
  std::size_t room = data ? *length : 0;
  std::size_t n = bytes.size() < room ? bytes.size() : room;
  if (n) std::memcpy(data, bytes.data(), n);
  *length = static_cast<std::uint16_t>(n);
  return n < bytes.size() ? kDataBufferLength : kSuccess;
}

// Swaps rather than copies, so afterwards key_place and record hold what the cursor held before; a
// caller must not go on reading them as the new record.
void Cursor::make_current(int key, std::string* key_place, std::int64_t at, std::string* record) {
  key_path = key;
  place.swap(*key_place);
  position = at;
  deleted = false;
  key_only = false;
  walked = kNoPath;
  known = true;
  seen.swap(*record);
}

Engine::Impl::Impl(const Settings& s) : settings(s), serial(next_serial++) {}

// reset comes first, so that the transaction is rolled back and the cursors have let go of their
// files before those still attached are detached.
Engine::Impl::~Impl() {
  reset();
  for (auto& f : files) {
    if (f) detach(f.get());
  }
}

// Rolls back before releasing the cursors, since a file can stay attached for the sake of an open
// transaction. The slots keep their generations, so blocks that callers still hold stay refused
// after their slot is used again.
void Engine::Impl::reset() {
  if (transaction) end_transaction(false);
  for (Cursor& c : cursors) {
    if (c.in_use) {
      c.in_use = false;
      release(c.file);
    }
  }
  disconnect_if_idle();
}

// Gives null for any block that does not name a live slot of this engine. The generation catches
// an old copy: slot 0 opened as generation 1, closed and opened again becomes generation 2, and a
// block still saying 1 no longer matches.
Cursor* Engine::Impl::cursor(const std::uint8_t* block) {
  if (block == nullptr || std::memcmp(block, kBlockMark, 4) != 0) return nullptr;
  if (read32(block + 4) != serial) return nullptr;
  std::uint32_t index = read32(block + 8);
  if (index >= cursors.size()) return nullptr;
  Cursor& c = cursors[index];
  if (!c.in_use || c.generation != read32(block + 12)) return nullptr;
  return &c;
}

// Finds or attaches the file, then takes a cursor slot and writes the block last, so a failed open
// leaves the caller's block as it was. Handles on one file share one AttachedFile, counted in
// handles.
std::int16_t Engine::Impl::open(std::uint8_t* block, void* key, std::uint8_t key_length,
                                std::int8_t mode) {
  if (block == nullptr) return kFileNotOpen;
  if (mode < kOpenExclusive || mode > kOpenNormal) return kInvalidOperation;
  std::string path = key_area_name(key, key_length);
  if (path.empty()) return kInvalidFileName;
  auto attached = [&](const struct stat& st) -> AttachedFile* {
    for (auto& f : files) {
      // Device and inode, not the path, decide, so two names of one file find the same attachment.
      if (f && f->device == st.st_dev && f->inode == st.st_ino) return f.get();
    }
    return nullptr;
  };
  // A file attached already is known by its name before anything reads it: a read of a
  // file that SQLite holds locked, closed again, would drop the process's locks on it.
  ChosenFile chosen;
  AttachedFile* file = nullptr;
  if (::stat(path.c_str(), &chosen.st) == 0) file = attached(chosen.st);
  if (file == nullptr) {
    if (std::int16_t status = which_file(path, &chosen, &reason)) return status;
    // Looked up again because which_file may settle on another file than the name given, and that
    // one may be attached already.
    file = attached(chosen.st);
  }

  const bool exclusive = mode == kOpenExclusive;
  if (file) {
    // An exclusive handle shuts out every further open, and an exclusive open is refused while any
    // other handle exists.
    if (file->exclusive || (exclusive && file->handles > 0)) return kIncompatibleOpenMode;
    if (exclusive) return kTransactionActive;  // kept attached only for the transaction
  } else {
    const struct stat& st = chosen.st;
    if (S_ISDIR(st.st_mode)) return kFileNotFound;
    if (access(chosen.path.c_str(), R_OK) != 0) return kAccessDenied;
    // A classic Btrieve file is only read, and only by the utility; SQLite must not so
    // much as look at it (a stray journal beside it would be played back into it).
    if (std::string why = chosen.beside || chosen.own ? "" : classic::open_refusal(path);
        !why.empty())
      return refuse(mode == kOpenReadOnly ? kNotRecordManagerFile : kAccessDenied, why);
    // SQLite attaches no database inside a transaction.
    if (sql_transaction) return kTransactionActive;
    if (std::int16_t status = attach(chosen.path, st.st_dev, st.st_ino, &file)) return status;
    if (exclusive) {
      // Holding SQLite's exclusive lock keeps every other connection out of the file
      // until it is closed: they wait their busy timeout and get 85.
      std::string pragma = "PRAGMA " + file->schema + ".locking_mode = EXCLUSIVE";
      std::string touch = "BEGIN; " + file->layout->touch_sql(true) + "; COMMIT";
      int rc = exec(pragma.c_str());
      if (rc == SQLITE_OK) rc = exec(touch.c_str());
      if (rc != SQLITE_OK) {
        // A failure after BEGIN can leave the transaction open, and SQLite detaches no database
        // inside one, so it is rolled back before detach.
        if (!sqlite3_get_autocommit(db)) run_fixed("ROLLBACK");
        file->exclusive = true;  // so that detach returns the file to normal locking
        detach(file);
        return sqlite_status(rc);
      }
      file->exclusive = true;
    }
  }

  std::size_t index = 0;
  while (index < cursors.size() && cursors[index].in_use) ++index;
  if (index == cursors.size()) cursors.emplace_back();
  Cursor& c = cursors[index];
  // Read before the slot is reset, since Cursor{} would lose the count that tells old blocks from
  // new.
  std::uint32_t generation = c.generation + 1;
  c = Cursor{};
  c.in_use = true;
  c.generation = generation;
  c.file = file;
  c.read_only = mode == kOpenReadOnly;
  ++file->handles;

  std::memset(block, 0, kPositionBlockSize);
  std::memcpy(block, kBlockMark, 4);
  put32(block + 4, serial);
  put32(block + 8, static_cast<std::uint32_t>(index));
  put32(block + 12, generation);
  return kSuccess;
}

std::int16_t Engine::Impl::close(Cursor& c, std::uint8_t* block) {
  c.in_use = false;
  // Only the mark is wiped, which is enough for cursor() to refuse this block; copies of it fail
  // on in_use, or on the generation once the slot is taken again.
  std::memset(block, 0, 4);
  release(c.file);
  c.file = nullptr;
  return kSuccess;
}

Engine::Engine() : Engine(Settings{}) {}
Engine::Engine(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}
Engine::~Engine() = default;

// The reference is to the engine's own string, which the next call clears; copy it to keep it.
const std::string& Engine::last_reason() const {
  return impl_->reason;
}

namespace {

// Strips the biases from the operation code, handles what needs no open file, and only then looks
// at the position block.
std::int16_t dispatch(Engine::Impl& e, int operation, std::uint8_t* position_block, void* data,
                      std::uint16_t* data_length, void* key, std::int8_t key_number,
                      std::uint8_t key_length) {
  int op = operation;
  if (op == 1000 + kBeginTransaction) op = kBeginTransaction;  // a concurrent transaction
  // Must come before the key-only test: 200 + kKeyOnly + kGetFirst becomes kKeyOnly + kGetFirst
  // here, and kGetFirst with key_only set below.
  if (op >= 100 && op < 500) op %= 100;                        // lock biases
  bool key_only = false;
  if (op >= kKeyOnly + kGetEqual && op <= kKeyOnly + kGetLast) {
    key_only = true;
    op -= kKeyOnly;
  }
  // Stands in for a missing length, so that the operations can read and write through data_length
  // without testing it; it counts as no room.
  std::uint16_t no_length = 0;
  if (data_length == nullptr) data_length = &no_length;
  if (key == nullptr) key_length = 0;

  switch (op) {
    case kOpen:
      return e.open(position_block, key, key_length, key_number);
    case kCreate: {
      std::string name = key_area_name(key, key_length);
      if (name.empty()) return kInvalidFileName;
      if (e.settings.read_only) return e.refuse(kAccessDenied, "this engine only reads");
      // For Create the key number is a mode: kCreateNew refuses an existing file, any other value
      // replaces it.
      const bool replace = key_number != kCreateNew;
      std::string path;
      if (std::int16_t status =
              create_target(name, e.settings.create_layout, replace, &path, &e.reason))
        return status;
      struct stat st;
      for (auto& f : e.files) {
        // Catches a file this engine has attached under whatever name, even one with no handle
        // left that a transaction keeps. A path that does not exist yet fails stat and matches
        // nothing.
        if (f && ::stat(path.c_str(), &st) == 0 && f->device == st.st_dev &&
            f->inode == st.st_ino) {
          return replace ? kFileInUse : kFileExists;
        }
      }
      return create_file(path, static_cast<const std::uint8_t*>(data), data ? *data_length : 0,
                         replace, e.settings.durability, e.settings.create_layout);
    }
    case kBeginTransaction:
      if (e.transaction) return kTransactionActive;
      // Only the flag is set; no SQL runs here. open tests sql_transaction instead, so a file can
      // still be attached after Begin as long as SQLite's own transaction has not started.
      e.transaction = true;
      ++e.writes;
      return kSuccess;
    case kEndTransaction:
      return e.end_transaction(true);
    case kAbortTransaction:
      return e.end_transaction(false);
    case kVersion: {
      std::string version(kVersionDataLength, '\0');
      version[0] = 6;  // version 6.10, a DOS-compatible local engine
      version[2] = 10;
      version[4] = 'D';
      return give_data(data, data_length, version);
    }
    case kStop:
    case kReset:
      // Closes every handle of this engine, not just the caller's block, and rolls back an open
      // transaction.
      e.reset();
      return kSuccess;
    default:
      break;
  }

  // A null cursor is not an error yet: the switch below first rejects unknown codes, so these give
  // kInvalidOperation whatever the block holds.
  Cursor* c = e.cursor(position_block);
  switch (op) {
    case kClose:
    case kInsert:
    case kUpdate:
    case kDelete:
    case kGetEqual:
    case kGetNext:
    case kGetPrevious:
    case kGetGreater:
    case kGetGreaterOrEqual:
    case kGetLess:
    case kGetLessOrEqual:
    case kGetFirst:
    case kGetLast:
    case kStat:
    case kGetPosition:
    case kGetDirect:
    case kStepNext:
    case kStepFirst:
    case kStepLast:
    case kStepPrevious:
      if (c == nullptr) return kFileNotOpen;
      break;
    default:
      return kInvalidOperation;
  }
  switch (op) {
    case kClose:
      return e.close(*c, position_block);
    case kInsert:
      return e.insert(*c, data, data_length, key, key_number, key_length);
    case kUpdate:
      return e.update(*c, data, data_length, key, key_number, key_length);
    case kDelete:
      return e.remove(*c);
    case kStat:
      return e.stat(*c, data, data_length);
    case kGetPosition:
      return e.get_position(*c, data, data_length);
    case kGetDirect:
      return e.get_direct(*c, data, data_length, key, key_number, key_length);
    case kStepNext:
    case kStepFirst:
    case kStepLast:
    case kStepPrevious:
      return e.step(*c, op, data, data_length);
    default:
      // Only the gets by key arrive here, because the switch above let nothing else through. A new
      // operation needs a case in both switches, or it would be run as a get.
      return e.get(*c, op, key_only, data, data_length, key, key_number, key_length);
  }
}

}  // namespace

std::int16_t Engine::insert_many(std::uint8_t* position_block, const std::uint8_t* const* records,
                                 const std::uint16_t* lengths, std::size_t count,
                                 std::size_t* inserted) {
  Impl& e = *impl_;
  e.reason.clear();
  forget_failure();
  std::size_t none = 0;
  if (inserted == nullptr) inserted = &none;
  *inserted = 0;
  Cursor* c = e.cursor(position_block);
  std::int16_t status =
      c ? e.insert_many(*c, records, lengths, count, inserted) : std::int16_t{kFileNotOpen};
  if (status == kIoError && e.reason.empty()) e.reason = failure_words();
  return status;
}

std::int16_t Engine::call(int operation, std::uint8_t* position_block, void* data,
                          std::uint16_t* data_length, void* key, std::int8_t key_number,
                          std::uint8_t key_length) {
  Impl& e = *impl_;
  e.reason.clear();
  // Forgets failures of earlier calls, so that failure_words below can only speak of this one.
  forget_failure();
  std::int16_t status =
      dispatch(e, operation, position_block, data, data_length, key, key_number, key_length);
  // 2 and 25 stand for many failures of the disk and the system; the words of the one
  // behind this status say which.
  if ((status == kIoError || status == kCreateIoError) && e.reason.empty())
    e.reason = failure_words();
  return status;
}

// Inserts at a position the caller chooses, with no key area and key number -1. Position 0 is
// refused because no record lives there, but a bad block is reported first. data_length is a copy,
// so a length changed by insert does not reach the caller.
std::int16_t Engine::insert_at(std::uint8_t* position_block, void* data, std::uint16_t data_length,
                               std::uint32_t position) {
  Impl& e = *impl_;
  e.reason.clear();
  forget_failure();
  Cursor* c = e.cursor(position_block);
  std::int16_t status = kFileNotOpen;
  if (c != nullptr && position == 0) status = kInvalidRecordAddress;
  if (c != nullptr && position > 0)
    status = e.insert(*c, data, &data_length, nullptr, -1, 0, position);
  if ((status == kIoError || status == kCreateIoError) && e.reason.empty())
    e.reason = failure_words();
  return status;
}

}  // namespace recman

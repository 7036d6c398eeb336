// The record manager: a Btrieve-compatible engine that keeps each file in an SQLite
// database. Callers speak the classic Btrieve call (operation code, 128-byte position
// block, data area and length, key area, key number) and get Btrieve status codes back.
//
// Guarantees: every keyed read is an index seek; a single write is atomic; the writes of
// every file an Engine has open between Begin and End Transaction are stored together or
// not at all, even when the process dies. Several position blocks and several processes
// may hold a file open; a writer that cannot get a file within the busy timeout gets 85.
// An Engine serves one thread at a time. recman's own file layout is described in
// recman/SCHEMA.md; recman/LAYOUTS.md says how it and the common layout of FILE.DB are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace recman {

inline constexpr int kPositionBlockSize = 128;

// clang-format off

// Operation codes. A lock bias (+100, +200, +300, +400) may be added to any code and is
// accepted as the base operation (record locks are not kept); a key-only read adds 50 to
// a get code (5-13): it positions and returns the key, no record. 1019 (a concurrent
// transaction) is taken as Begin Transaction. Stop and Reset both close every file of the
// Engine and abort its open transaction; the Engine serves the next call as a new one.
enum Operation : int {
  kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4,
  kGetEqual = 5, kGetNext = 6, kGetPrevious = 7, kGetGreater = 8, kGetGreaterOrEqual = 9,
  kGetLess = 10, kGetLessOrEqual = 11, kGetFirst = 12, kGetLast = 13,
  kCreate = 14, kStat = 15,
  kBeginTransaction = 19, kEndTransaction = 20, kAbortTransaction = 21,
  kGetPosition = 22, kGetDirect = 23, kStepNext = 24, kStop = 25, kVersion = 26, kReset = 28,
  kStepFirst = 33, kStepLast = 34, kStepPrevious = 35,
  kKeyOnly = 50,
};

// Status codes.
enum Status : std::int16_t {
  kSuccess = 0, kInvalidOperation = 1, kIoError = 2, kFileNotOpen = 3, kKeyNotFound = 4,
  kDuplicateKey = 5, kInvalidKeyNumber = 6, kDifferentKeyNumber = 7, kInvalidPositioning = 8,
  kEndOfFile = 9, kModifiableKeyError = 10, kInvalidFileName = 11, kFileNotFound = 12,
  kDiskFull = 18, kInactive = 20, kKeyBufferTooShort = 21, kDataBufferLength = 22,
  kPageSizeError = 24, kCreateIoError = 25, kNumberOfKeys = 26, kInvalidKeyPosition = 27,
  kInvalidRecordLength = 28, kInvalidKeyLength = 29, kNotRecordManagerFile = 30,
  kTransactionActive = 37, kNoTransaction = 39, kInvalidRecordAddress = 43,
  kInconsistentKeyFlags = 45, kAccessDenied = 46, kInvalidAcs = 48, kKeyTypeError = 49,
  kFileExists = 59, kConflict = 80, kRecordInUse = 84, kFileInUse = 85, kFileTableFull = 86,
  kIncompatibleOpenMode = 88,
};

// Open modes, given as Open's key number. Accelerated and verify open as normal.
enum OpenMode : std::int8_t {
  kOpenNormal = 0, kOpenAccelerated = -1, kOpenReadOnly = -2, kOpenVerify = -3,
  kOpenExclusive = -4,
};

// File flags (file specification offset 10).
enum FileFlag : std::uint16_t {
  kVariableLength = 0x0001, kBlankTruncation = 0x0002, kCompression = 0x0008,
  kKeyOnlyFile = 0x0010,
};

// Key flags (key segment specification offset 4).
enum KeyFlag : std::uint16_t {
  kDuplicates = 0x001, kModifiable = 0x002, kBinary = 0x004, kNullAll = 0x008,
  kSegmented = 0x010, kAlternate = 0x020, kDescending = 0x040, kExtendedType = 0x100,
  kNullAny = 0x200, kCaseInsensitive = 0x400,
};

// Extended key types (key segment specification offset 10, with kExtendedType). A key
// without kExtendedType is a string, or unsigned binary when it has kBinary.
enum KeyType : std::uint8_t {
  kString = 0, kInteger = 1, kFloat = 2, kDate = 3, kTime = 4, kLString = 10, kZString = 11,
  kUnsignedBinary = 14, kAutoIncrement = 15,
};

// clang-format on

// Create's key number: 0 (or any value but -1) creates over an existing file of the name
// (the new file takes its place in one rename; 85 while this Engine has it open);
// kCreateNew refuses an existing file with 59.
inline constexpr std::int8_t kCreateOverwrite = 0;
inline constexpr std::int8_t kCreateNew = -1;

// Create and Stat data: a 16-byte file specification (byte 4 the number of keys, byte 5
// the file version: 0 or a version such as 0x60), one 16-byte specification per key
// segment, then one 265-byte alternate collating sequence per ACS number that a segment
// with kAlternate names (byte 15), in order of number. It never exceeds kStatDataLength:
// Create refuses with 48 more ACS than fit.
inline constexpr int kFileSpecSize = 16;
inline constexpr int kKeySpecSize = 16;
inline constexpr int kAcsSize = 265;
inline constexpr int kMaxKeys = 24;
inline constexpr int kMaxSegments = 24;  // over all keys, so that Stat fits in 665 bytes
inline constexpr int kStatDataLength = 665;
inline constexpr int kVersionDataLength = 5;  // 16-bit version, 16-bit revision, 'D'
inline constexpr int kMaxOpenFiles = 10;      // distinct files per Engine; more: 86

// The status in words, for messages ("key value not found").
const char* status_text(int status);

// The file that an Open of name uses: name itself, or the file of the common SQLite layout
// beside it (FILE.db, in any letter case; recman/LAYOUTS.md); empty when Open finds none
// or refuses the name as ambiguous. For programs that report on a file before they open it.
std::string file_for_name(const std::string& name);

// How hard a commit presses the data to the disk. Every level survives a killed process
// with nothing committed lost; kFull (the default) also survives power loss.
enum class Durability { kFull, kNormal, kOff };

// The layout Create lays a new file out in: recman's own (recman/SCHEMA.md), or the common
// SQLite layout of other engines, made as FILE.db beside the name given
// (recman/LAYOUTS.md). Open takes a file in the layout it is in.
enum class FileLayout { kOwn, kCommon };

struct Settings {
  int busy_timeout_ms = 5000;  // wait for a file another process holds; then 85
  FileLayout create_layout = FileLayout::kOwn;
  // The wait for another writer of a file in the common layout, whose other engine waits
  // for no lock: recman holds such a file's write lock as briefly as it can, takes it
  // waiting at most this long, and commits without waiting at all (85 when it cannot).
  int common_busy_ms = 50;
  Durability durability = Durability::kFull;
  // An Engine that only reads: it changes nothing on the disk, neither the files nor
  // anything beside them. Files are opened read-only (writes give 46, Create 46); it makes
  // no file of its own beside them and removes no leftover; a file with a journal of a
  // write that was cut off is refused with 46 (its reason says so), since rolling the
  // journal back is a write.
  bool read_only = false;
  // The page cache each attached file keeps, in KiB; 0 keeps SQLite's own (2 MB). A
  // program that reads a few records of each file and appends the rest gives up little
  // with a small one. The work of a transaction stays in the cache whatever this is: it
  // is written by the commit, never spilled in the middle of it.
  int cache_kib = 0;
};

class Engine {
 public:
  Engine();
  explicit Engine(const Settings& settings);
  ~Engine();  // aborts an active transaction and closes every file still open
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The Btrieve call. position_block is the caller's 128 bytes, filled by Open and
  // read by every later call. data_length goes in as the size given and comes back as
  // the length of the data returned. key_length is the size of the key area; a key that
  // does not fit gives status 21. Open and Create take the file name from the key area,
  // ended by a blank or a zero byte; Open's key number is its mode.
  //
  // Update and Delete act on the record the block last read; a key-only get reads none,
  // so either right after one gives 8. Update's key number is the key path of that read
  // (another gives 7, one the file lacks 6; a negative one stands for the path), and the
  // key area comes back with that key's value from the updated record (21 when the key
  // area is too short, before anything is written). After a step there is no key path:
  // Update takes any key number and leaves the key area alone.
  std::int16_t call(int operation, std::uint8_t* position_block, void* data,
                    std::uint16_t* data_length, void* key, std::int8_t key_number,
                    std::uint8_t key_length = 255);

  // Insert (2) of a record at the position given instead of the next one, for a program
  // that moves a file's records into a new file and keeps their positions. The position
  // must lie above every position the file holds, and for a file of the common layout
  // below 2^31: else 43. As an Insert with no key path (key number -1) otherwise; data
  // gets the values given to autoincrement keys.
  std::int16_t insert_at(std::uint8_t* position_block, void* data, std::uint16_t data_length,
                         std::uint32_t position);

  // Many Inserts in one call, for loading a file: records[i], of lengths[i] bytes, go into
  // the file open on position_block one after the other as Insert with a negative key
  // number puts each, until one is refused or fails: *inserted tells how many went in, and
  // the status is that record's (0 when all did). The block then stands on the last record
  // inserted. Autoincrement values are given as by Insert, not written back. Inside a
  // transaction, once it holds the file (after its first write there), many records are
  // written per statement.
  std::int16_t insert_many(std::uint8_t* position_block, const std::uint8_t* const* records,
                           const std::uint16_t* lengths, std::size_t count, std::size_t* inserted);

  // Why the last call failed, as one line for a person, when the engine knows more than
  // its status says (what the file is and what to do about it); empty otherwise. Every
  // call clears it.
  const std::string& last_reason() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace recman

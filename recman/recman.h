// The record manager: a Btrieve-compatible engine that keeps each file in an SQLite
// database. Callers speak the classic Btrieve call (operation code, 128-byte position
// block, data area and length, key area, key number) and get Btrieve status codes back.
#pragma once

#include <cstdint>
#include <memory>

namespace recman {

inline constexpr int kPositionBlockSize = 128;

// Operation codes. A lock bias (+100, +200, +300, +400) may be added to the get and
// step codes; a key-only read adds 50 to a get code.
enum Operation : int {
  kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4,
  kGetEqual = 5, kGetNext = 6, kGetPrevious = 7, kGetGreater = 8, kGetGreaterOrEqual = 9,
  kGetLess = 10, kGetLessOrEqual = 11, kGetFirst = 12, kGetLast = 13,
  kCreate = 14, kStat = 15,
  kBeginTransaction = 19, kEndTransaction = 20, kAbortTransaction = 21,
  kGetPosition = 22, kGetDirect = 23, kStepNext = 24, kVersion = 26, kReset = 28,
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
  kInconsistentKeyFlags = 45, kAccessDenied = 46, kKeyTypeError = 49, kFileExists = 59,
  kConflict = 80, kRecordInUse = 84, kFileInUse = 85, kFileTableFull = 86,
  kIncompatibleOpenMode = 88,
};

// The status in words, for messages ("key value not found").
const char* status_text(int status);

class Engine {
 public:
  Engine();
  ~Engine();  // aborts an active transaction and closes every file still open
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The Btrieve call. position_block is the caller's 128 bytes, filled by Open and
  // read by every later call. data_length goes in as the size given and comes back as
  // the length of the data returned. key_length is the size of the key area; a key that
  // does not fit gives status 21. Open and Create take the file name from the key area,
  // ended by a blank or a zero byte; Open's key number is its mode.
  std::int16_t call(int operation, std::uint8_t* position_block, void* data,
                    std::uint16_t* data_length, void* key, std::int8_t key_number,
                    std::uint8_t key_length = 255);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace recman

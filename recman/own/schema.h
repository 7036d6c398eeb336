// The SQLite layout of a record-manager file (see SCHEMA.md): how a new file is laid out,
// how a file's description is read back, and the text of every statement the engine runs
// on a file. Create makes files of the current layout; files of layout 1 open and work
// in their own layout, so that an engine of that layout can still share them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "recman/filespec.h"

namespace recman {

inline constexpr std::int32_t kApplicationId = 0x52434D31;  // "RCM1"
inline constexpr int kSchemaVersion = 2;                    // the layout Create makes
inline constexpr int kOldestSchemaVersion = 1;              // the oldest layout that still opens

// Lays out an empty file for the description in the main database of db.
int create_schema(sqlite3* db, const FileSpec& spec);

// Reads the description of the file attached as schema and its layout version; an
// SQLite code, and SQLITE_NOTADB when the database is not marked as ours.
int load_schema(sqlite3* db, const std::string& schema, FileSpec* spec, int* version);

// Statements on one file, by kind; those on an index take the key number. Layout 1 only:
// kEntryOf, kTakeSequence, kAddUnique; layout 2 only: kTakeWriteLock, kAddCounts, kAddCount.
enum class Sql {
  kEntryAtLeast,       // ?1 bound: first index entry >= ?1, with its record
  kEntryAbove,         // first index entry > ?1, with its record
  kEntryBelow,         // last index entry < ?1, with its record
  kEntriesAbove,       // the index entries > ?1 in order, with their records
  kEntriesBelow,       // the index entries < ?1 in descending order, with their records
  kFirstEntryAtLeast,  // the first index entry >= ?1, alone
  kLastEntryBelow,     // the last index entry < ?1, alone
  kEntryOf,            // the index entry of record ?1
  kAnyEntryIn,         // is there an entry in [?1, ?2)
  kInsertEntry,        // (?1 entry, ?2 record)
  kDeleteEntry,        // entry ?1
  kDeleteEntryOf,      // entry ?1 if it is record ?2's
  kRecord,             // record ?1: data, length, then each key's sequence
  kRecordAbove,        // first record after ?1 in physical order: position, data, length
  kRecordBelow,        // last record before ?1
  kRecordsAbove,       // the records after ?1 in physical order
  kRecordsBelow,       // the records before ?1, the last first
  kInsertRecord,       // data ?1, length ?3, sequence of key k ?(4 + k); the position is the rowid
  kUpdateRecord,       // the same into record ?2
  kDeleteRecord,       // record ?1
  kTakeSequence,       // the next sequence number; as a write, it takes the file's write lock
  kTakeWriteLock,      // a write that changes nothing, to take the file's write lock
  kAddRecords,         // record count += ?1
  kAddUnique,          // unique values of key ?1 += ?2
  kAddCounts,          // record count += ?1; unique values += 1 of the keys in mask ?2, -= 1 in ?3
  kAddCount,           // the count of item ?1 (-1: the records; N: key N) += ?2
  kRecordCount,
  kUniqueCounts,  // (key, count) by key
  kCount
};

// The statement text for a file of this layout version and number of keys, attached as
// schema; empty for a kind the layout does not have.
std::string statement_sql(Sql kind, const std::string& schema, int key, int version,
                          std::size_t keys);

// Layout 2: kInsertRecord or kInsertEntry for rows rows in one statement, its parameters
// in order row by row: a record's length, the sequence of each key, its data; an entry,
// its position. OR FAIL: a refused row keeps the rows before it, and SQLite needs no
// statement journal (a copy of every page the statement changes) to take them back.
std::string rows_sql(Sql kind, const std::string& schema, int key, std::size_t keys, int rows);

}  // namespace recman

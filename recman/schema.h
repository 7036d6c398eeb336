// The SQLite layout of a record-manager file (see SCHEMA.md): how a new file is laid out
// (version 2), how a file's description is read back (versions 1 and 2), and the text of
// every statement the engine runs on a file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "recman/filespec.h"

namespace recman {

inline constexpr std::int32_t kApplicationId = 0x52434D31;  // "RCM1"
inline constexpr int kSchemaVersion = 2;                    // what Create lays out
inline constexpr int kOldestSchemaVersion = 1;              // the oldest layout that still opens

// Lays out an empty file for the description in the main database of db.
int create_schema(sqlite3* db, const FileSpec& spec);

// Reads the description of the file attached as schema; an SQLite code, and
// SQLITE_NOTADB when the database is not marked as ours.
int load_schema(sqlite3* db, const std::string& schema, FileSpec* spec);

// Statements on one file, by kind; those on an index take the key number.
enum class Sql {
  kEntryAtLeast,  // ?1 bound: first index entry >= ?1, with its record
  kEntryAbove,    // first index entry > ?1, with its record
  kEntryBelow,    // last index entry < ?1, with its record
  kEntryOf,       // the index entry of record ?1
  kAnyEntryIn,    // is there an entry in [?1, ?2)
  kInsertEntry,   // (?1 entry, ?2 record)
  kDeleteEntry,   // entry ?1
  kRecord,        // data of record ?1
  kRecordAbove,   // first record after ?1 in physical order, with its data
  kRecordBelow,   // last record before ?1
  kInsertRecord,  // data ?1; the position is the new rowid
  kUpdateRecord,  // data ?1 into record ?2
  kDeleteRecord,  // record ?1
  kTakeSequence,  // the next sequence number; as a write, it takes the file's write lock
  kAddRecords,    // record count += ?1
  kAddUnique,     // unique values of key ?1 += ?2
  kRecordCount,
  kUniqueCounts,  // (key, count) by key
  kCount
};

// The statement text for a file attached as schema.
std::string statement_sql(Sql kind, const std::string& schema, int key);

}  // namespace recman

// For tests: the same file description for recman's own layout (Create data, through the
// engine) and for the common layout (made with the format document's SQL), so that a test
// can run the same calls on both; and the key columns of data_t read back as SQLite holds
// them, to compare with what the format says they must be.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/common_layout_file.h"
#include "testsupport/recman_calls.h"

namespace recman::test {

// The common layout's file for the description that file_spec gives Create: each segment
// with the attributes Create is given (file_spec adds 0x0010 and 0x0100), its type as a
// conversion of a .DAT stores it (the extended type, else 32 or 33), and for alternate
// segments the ACS of its number out of acs (265 bytes each, in order of number).
inline CommonFile common_file_of(std::uint16_t record_length,
                                 const std::vector<std::vector<Seg>>& keys,
                                 std::uint16_t file_flags = 0,
                                 const std::vector<std::uint8_t>& acs = {}) {
  CommonFile f;
  f.record_length = record_length;
  f.variable = file_flags & kVariableLength;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (std::size_t i = 0; i < keys[k].size(); ++i) {
      const Seg& s = keys[k][i];
      int flags = s.flags;
      if (i + 1 < keys[k].size()) flags |= kSegmented;
      if (s.type != 0) flags |= kExtendedType;
      CommonSegment c;
      c.number = static_cast<int>(k);
      c.segment = static_cast<int>(i);
      c.attributes = flags;
      c.data_type = (flags & kExtendedType) ? s.type : (flags & kBinary) ? 33 : 32;
      c.offset = s.position - 1;
      c.length = s.length;
      c.null_value = s.null_value;
      if (flags & kAlternate) {
        // The ACS of this number: ACS are given in order of number, one per number used.
        std::vector<std::uint8_t> numbers;
        for (const auto& key : keys)
          for (const Seg& t : key)
            if (t.flags & kAlternate) numbers.push_back(t.acs_number);
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        std::size_t at = static_cast<std::size_t>(
            std::find(numbers.begin(), numbers.end(), s.acs_number) - numbers.begin());
        const std::uint8_t* a = acs.data() + at * kAcsSize;
        std::string name(reinterpret_cast<const char*>(a + 1), 8);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        c.acs_name = name;
        c.acs.assign(reinterpret_cast<const char*>(a + 9), 256);
      }
      f.segments.push_back(c);
    }
  }
  return f;
}

// An ACS as Create takes it: 0xAC, the name padded with blanks to 8 bytes, the table.
inline std::vector<std::uint8_t> acs_of(const std::string& name, const std::string& table) {
  std::vector<std::uint8_t> acs(kAcsSize, ' ');
  acs[0] = 0xAC;
  for (std::size_t i = 0; i < name.size() && i < 8; ++i)
    acs[1 + i] = static_cast<std::uint8_t>(name[i]);
  for (std::size_t i = 0; i < 256; ++i) acs[9 + i] = static_cast<std::uint8_t>(table[i]);
  return acs;
}

// A table that folds a-z to A-Z.
inline std::string upper_case_table() {
  std::string t(256, '\0');
  for (int i = 0; i < 256; ++i)
    t[static_cast<std::size_t>(i)] = static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  return t;
}

// The key column of the record with this id as SQLite holds it (the type is SQLITE_NULL
// also when there is no such record), and the record's bytes.
struct StoredRow {
  bool found = false;
  std::string data;
  std::vector<ColumnValue> keys;
};

inline StoredRow stored_row(const std::string& path, std::int64_t id, int keys) {
  StoredRow row;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return row;
  }
  std::string sql = "SELECT data";
  for (int k = 0; k < keys; ++k) sql += ", key_" + std::to_string(k);
  sql += " FROM data_t WHERE id = ?";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) {
      row.found = true;
      auto bytes = [&](int c) {
        const void* p = sqlite3_column_blob(st, c);
        return std::string(static_cast<const char*>(p ? p : ""),
                           static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
      };
      row.data = bytes(0);
      for (int k = 0; k < keys; ++k) {
        ColumnValue v;
        v.type = sqlite3_column_type(st, 1 + k);
        if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(st, 1 + k);
        if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(st, 1 + k);
        if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) v.bytes = bytes(1 + k);
        row.keys.push_back(v);
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return row;
}

inline bool operator==(const ColumnValue& a, const ColumnValue& b) {
  return a.type == b.type && a.integer == b.integer && a.real == b.real && a.bytes == b.bytes;
}

// For a failure message: the class and the value.
inline std::string describe(const ColumnValue& v) {
  switch (v.type) {
    case SQLITE_INTEGER:
      return "INTEGER " + std::to_string(v.integer);
    case SQLITE_FLOAT:
      return "REAL " + std::to_string(v.real);
    case SQLITE_TEXT:
      return "TEXT '" + v.bytes + "'";
    case SQLITE_BLOB: {
      std::string hex = "BLOB x'";
      static const char digits[] = "0123456789abcdef";
      for (char ch : v.bytes) {
        const auto c = static_cast<unsigned char>(ch);
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      return hex + "'";
    }
    default:
      return "NULL";
  }
}

}  // namespace recman::test

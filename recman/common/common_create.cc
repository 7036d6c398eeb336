// Create of a file in the common layout: the tables, indexes and trigger that the other
// engine makes, with the same text (section 2 of the format), and the description in
// metadata_t and keys_t. The file is version 3.
#include <sqlite3.h>

#include <string>

#include "recman/common/common_layout.h"
#include "recman/common/values.h"
#include "recman/recman.h"

namespace recman::common {
namespace {

int exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The engine's type of a segment: its extended type, or for a segment without one a plain
// string or (attribute 0x0004) an unsigned binary number, as a conversion of a .DAT
// stores it; so that such a binary key sorts by its value.
std::uint8_t data_type(const Segment& s) {
  if (s.flags & kExtendedType) return s.ext_type;
  return (s.flags & kBinary) ? kPlainBinary : kPlainString;
}

bool unique(const Key& key) {
  return !(key.flags & kDuplicates) && !(key.flags & 0x0080);
}

// The declaration of a key's column (its type and attributes are its first segment's).
std::string declaration(const Key& key) {
  const Segment& first = key.segments[0];
  const std::uint8_t t = data_type(first);
  const bool one = key.segments.size() == 1;
  if (one && t == kAutoIncrement) return "INTEGER NOT NULL UNIQUE";
  std::string decl = "BLOB";
  if (one && (t == kInteger || t == 13 || t == kUnsignedBinary || t == kPlainBinary) &&
      first.length <= 8) {
    decl = "INTEGER";
  } else if (one && (t == kLString || t == kZString || t == kPlainString)) {
    decl = "TEXT";
  } else if (one && t == kFloat) {
    decl = "REAL";
  }
  const bool nullable = (first.flags & (kNullAll | kNullAny)) != 0 || t == kLString ||
                        t == kZString || t == kPlainString;
  if (!nullable) decl += " NOT NULL";
  if (unique(key)) decl += " UNIQUE";
  return decl;
}

// The ACS name as keys_t keeps it: the 8 bytes of the name without trailing blanks.
std::string acs_name(const Acs& acs) {
  std::string name(reinterpret_cast<const char*>(acs.bytes.data() + 1), 8);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

}  // namespace

std::int16_t CommonLayout::lay_out(sqlite3* db, const FileSpec& spec, int* rc) {
  *rc = SQLITE_OK;
  for (const Key& key : spec.keys) {
    for (const Segment& s : key.segments) {
      // The other engine refuses to open a file whose alternate segment has no ACS name.
      if (s.acs >= 0 && acs_name(spec.acs[static_cast<std::size_t>(s.acs)]).empty())
        return kInvalidAcs;
    }
  }
  std::string ddl =
      "BEGIN;"
      "CREATE TABLE metadata_t(record_length INTEGER NOT NULL, physical_record_length INTEGER "
      "NOT NULL, page_length INTEGER NOT NULL, variable_length_records INTEGER NOT NULL, version "
      "INTEGER NOT NULL);"
      "CREATE TABLE keys_t(id INTEGER PRIMARY KEY, number INTEGER NOT NULL, segment INTEGER NOT "
      "NULL, attributes INTEGER NOT NULL, data_type INTEGER NOT NULL, offset INTEGER NOT NULL, "
      "length INTEGER NOT NULL, null_value INTEGER NOT NULL, acs_name STRING, acs BLOB, "
      "UNIQUE(number, segment));"
      "CREATE TABLE data_t(id INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (std::size_t k = 0; k < spec.keys.size(); ++k)
    ddl += ", key_" + std::to_string(k) + " " + declaration(spec.keys[k]);
  ddl += ");";
  std::string whens;
  for (std::size_t k = 0; k < spec.keys.size(); ++k) {
    const std::string n = "key_" + std::to_string(k);
    ddl += std::string(unique(spec.keys[k]) ? "CREATE UNIQUE INDEX " : "CREATE  INDEX ") + n +
           "_index on data_t(" + n + ");";
    if (!spec.keys[k].modifiable()) {
      whens += " WHEN NEW." + n + " != OLD." + n + " THEN RAISE (ABORT,'You modified a " +
               "non-modifiable " + n + "!')";
    }
  }
  if (!whens.empty()) {
    ddl += "CREATE TRIGGER non_modifiable BEFORE UPDATE ON data_t BEGIN SELECT CASE" + whens +
           " END; END;";
  }
  *rc = exec(db, ddl);
  sqlite3_stmt* st = nullptr;
  if (*rc == SQLITE_OK) {
    *rc = sqlite3_prepare_v2(db, "INSERT INTO metadata_t VALUES(?1, ?1, ?2, ?3, 3)", -1, &st,
                             nullptr);
  }
  if (*rc == SQLITE_OK) {
    sqlite3_bind_int(st, 1, spec.record_length);
    sqlite3_bind_int(st, 2, spec.page_size);
    sqlite3_bind_int(st, 3, spec.variable() ? 1 : 0);
    *rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
  }
  sqlite3_finalize(st);
  st = nullptr;
  if (*rc == SQLITE_OK) {
    *rc = sqlite3_prepare_v2(db,
                             "INSERT INTO keys_t(number, segment, attributes, data_type, offset, "
                             "length, null_value, acs_name, acs) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &st, nullptr);
  }
  for (std::size_t k = 0; *rc == SQLITE_OK && k < spec.keys.size(); ++k) {
    const Key& key = spec.keys[k];
    for (std::size_t i = 0; *rc == SQLITE_OK && i < key.segments.size(); ++i) {
      const Segment& s = key.segments[i];
      const int values[] = {static_cast<int>(k), static_cast<int>(i), s.flags,
                            data_type(s),        s.position - 1,      s.length,
                            s.null_value};
      for (int v = 0; v < 7; ++v) sqlite3_bind_int(st, v + 1, values[v]);
      // As the other engine writes keys_t: a segment without an ACS of its own carries its
      // key's first segment's; attribute 0x0020 alone says whether it is used.
      const int acs = s.acs >= 0 ? s.acs : key.segments[0].acs;
      if (acs >= 0) {
        const Acs& a = spec.acs[static_cast<std::size_t>(acs)];
        const std::string name = acs_name(a);
        sqlite3_bind_text(st, 8, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 9, a.table(), 256, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(st, 8);
        sqlite3_bind_null(st, 9);
      }
      *rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  if (*rc == SQLITE_OK) *rc = exec(db, "COMMIT");
  if (*rc != SQLITE_OK && !sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
  return kSuccess;
}

}  // namespace recman::common

// Key values of the common layout: what a key value (cut from a record, or given as a
// search key) becomes in its column key_N of data_t, so that recman writes exactly what
// the other engine writes and searches exactly as it searches. One function serves both,
// so that a search value always equals the stored one.
//
// The rules, key by key (the key's type and attributes are its first segment's):
// - null: a nullable key (attribute 0x0008 or 0x0200, or type 10, 11 or 32) is NULL when
//   every byte equals the first segment's null value, or when a zstring key's first byte
//   is zero;
// - every segment with 0x0020 has its bytes translated by its ACS (an lstring keeps its
//   length byte); the translated bytes are what is stored and compared;
// - more than one segment: a BLOB of the bytes; one segment: by type, types 1 and 15 a
//   signed and 13, 14 and 33 an unsigned little-endian INTEGER (a BLOB of the bytes most
//   significant first when longer than 8), 10 the TEXT the length byte gives, 11 and 32
//   the TEXT up to the first zero byte, 2 a REAL, anything else a BLOB.
//
// A column value is kept as a string: its class (one byte: SQLITE_INTEGER, SQLITE_FLOAT,
// SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL), then its payload (a number as 8 little-endian
// bytes, text or blob as its bytes).
#pragma once

#include <cstdint>
#include <string>

#include "recman/filespec.h"
#include "recman/statement.h"

namespace recman::common {

using Column = std::string;

// The other engine's types for a key segment without an extended type (attribute 0x0100):
// a string, or an unsigned binary number (attribute 0x0004).
inline constexpr std::uint8_t kPlainString = 32;
inline constexpr std::uint8_t kPlainBinary = 33;

// The column value of a key value (key.length bytes).
Column key_column(const FileSpec& spec, const Key& key, const std::uint8_t* value);

// True when the key's column is declared to take NULL: its values can be NULL.
bool key_nullable(const Key& key);
// True when the key's column is declared TEXT: one segment of an lstring, a zstring or a
// plain string.
bool text_key(const Key& key);

// The column of q's row at column, as its class and payload.
Column column_from(const Statement& q, int column);

// A column from a class and payload (for tests and for places).
Column make_column(int type, const std::string& payload);
Column integer_column(std::int64_t v);
Column text_column(const std::string& text);

int column_type(const Column& c);
bool column_is_null(const Column& c);
std::int64_t column_integer(const Column& c);
double column_real(const Column& c);
std::string column_bytes(const Column& c);  // text or blob

// True when SQL's "a != b" is true: neither is NULL, and they differ (numbers by value,
// text and blob by their bytes, values of different classes always).
bool columns_differ(const Column& a, const Column& b);

// Binds the value of the column encoded at p (n bytes) to parameter i of q; the bytes
// must stay as they are until q has stepped.
void bind_column(Statement& q, int i, const char* p, std::size_t n);
inline void bind_column(Statement& q, int i, const Column& c) {
  bind_column(q, i, c.data(), c.size());
}
void bind_column(Statement& q, int i, Column&&) = delete;

}  // namespace recman::common

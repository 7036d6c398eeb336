// A record's place on a key of the common layout: the record's id and the value its key
// column holds, in the storage class SQLite gave it. Key order is the column's SQLite order,
// records of equal value in id order, so (value, id) says where a record stands, and a
// walk goes on from there by binding the value back in its own class.
//
// As a string: the id (8 bytes, little-endian), then the column value as values.h encodes
// it (its class, then its payload). A place is never empty.
#pragma once

#include <cstdint>
#include <string>

#include "recman/common/values.h"
#include "recman/statement.h"

namespace recman::common {

// The place of the record with this id whose key column holds column.
std::string place_at(std::int64_t id, const Column& column);

// The place of the record with this id whose key column is column of q's row.
std::string place_from(const Statement& q, int column, std::int64_t id);

std::int64_t place_id(const std::string& place);
bool place_is_null(const std::string& place);
Column place_column(const std::string& place);

// Binds the place's value to parameter i of q in its own class; the bytes are read from
// place when q steps, so place must outlive that.
void bind_place_value(Statement& q, int i, const std::string& place);

}  // namespace recman::common

// Places of the common layout as strings, and their values bound back into statements.
#include "recman/common/places.h"

#include <sqlite3.h>

#include <cstring>

namespace recman::common {
namespace {

constexpr std::size_t kIdBytes = 8;
constexpr std::size_t kValueAt = kIdBytes + 1;

void put64(std::string* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t get64(const std::string& s, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) {
    v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

int place_class(const std::string& place) {
  return static_cast<std::uint8_t>(place[kIdBytes]);
}

}  // namespace

std::string place_from(const Statement& q, int column, std::int64_t id) {
  sqlite3_stmt* st = q.get();
  const int type = sqlite3_column_type(st, column);
  std::string place;
  place.reserve(kValueAt + 8);
  put64(&place, static_cast<std::uint64_t>(id));
  place.push_back(static_cast<char>(type));
  switch (type) {
    case SQLITE_INTEGER:
      put64(&place, static_cast<std::uint64_t>(sqlite3_column_int64(st, column)));
      break;
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st, column);
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      put64(&place, bits);
      break;
    }
    case SQLITE_TEXT: {
      // The text first, then its size, as SQLite asks.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      place.append(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
      break;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
      place.append(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
      break;
    }
    default:
      break;
  }
  return place;
}

std::int64_t place_id(const std::string& place) {
  return static_cast<std::int64_t>(get64(place, 0));
}

bool place_is_null(const std::string& place) {
  return place_class(place) == SQLITE_NULL;
}

void bind_place_value(Statement& q, int i, const std::string& place) {
  sqlite3_stmt* st = q.get();
  const char* bytes = place.data() + kValueAt;
  const int n = static_cast<int>(place.size() - kValueAt);
  switch (place_class(place)) {
    case SQLITE_INTEGER:
      sqlite3_bind_int64(st, i, static_cast<std::int64_t>(get64(place, kValueAt)));
      break;
    case SQLITE_FLOAT: {
      std::uint64_t bits = get64(place, kValueAt);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      sqlite3_bind_double(st, i, d);
      break;
    }
    case SQLITE_TEXT:
      sqlite3_bind_text(st, i, bytes, n, SQLITE_STATIC);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob(st, i, n ? bytes : "", n, SQLITE_STATIC);
      break;
    default:
      sqlite3_bind_null(st, i);
      break;
  }
}

}  // namespace recman::common

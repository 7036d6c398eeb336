// Places of the common layout as strings, and their values bound back into statements.
#include "recman/common/places.h"

#include <sqlite3.h>

namespace recman::common {
namespace {

constexpr std::size_t kIdBytes = 8;

}  // namespace

std::string place_at(std::int64_t id, const Column& column) {
  std::string place;
  place.reserve(kIdBytes + column.size());
  // Shifting out one byte at a time keeps the string the same on any host byte order: id 258
  // (0x102) starts 02 01, followed by six zero bytes.
  for (std::size_t i = 0; i < kIdBytes; ++i)
    place.push_back(static_cast<char>((static_cast<std::uint64_t>(id) >> (8 * i)) & 0xff));
  place += column;
  return place;
}

std::string place_from(const Statement& q, int column, std::int64_t id) {
  return place_at(id, column_from(q, column));
}

std::int64_t place_id(const std::string& place) {
  std::uint64_t v = 0;
  // Reads from byte 7 down to byte 0, undoing place_at: 02 01 and six zeros give 258 again. The
  // string needs at least eight bytes, since nothing here checks its size.
  for (std::size_t i = kIdBytes; i-- > 0;) v = v << 8 | static_cast<std::uint8_t>(place[i]);
  return static_cast<std::int64_t>(v);
}

bool place_is_null(const std::string& place) {
  // The byte right after the id is the column's class.
  return static_cast<std::uint8_t>(place[kIdBytes]) == SQLITE_NULL;
}

Column place_column(const std::string& place) {
  return place.substr(kIdBytes);
}

void bind_place_value(Statement& q, int i, const std::string& place) {
  // Passes a pointer into place rather than the copy place_column makes, because the text or blob
  // bytes must still exist when q steps.
  bind_column(q, i, place.data() + kIdBytes, place.size() - kIdBytes);
}

}  // namespace recman::common

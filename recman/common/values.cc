// Key column values of the common layout, and their comparison and binding.
#include "recman/common/values.h"

#include <sqlite3.h>

#include <cstring>

#include "recman/recman.h"

namespace recman::common {
namespace {

constexpr std::uint8_t kMoneyUnsigned = 13;  // read as unsigned, as the other engine does

void put64(std::string* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t get64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(p[i]);
  return v;
}

bool signed_type(std::uint8_t t) {
  return t == kInteger || t == kAutoIncrement;
}

bool unsigned_type(std::uint8_t t) {
  return t == kMoneyUnsigned || t == kUnsignedBinary || t == kPlainBinary;
}

bool text_type(std::uint8_t t) {
  return t == kLString || t == kZString || t == kPlainString;
}

Column number_column(std::uint64_t bits) {
  Column c(1, static_cast<char>(SQLITE_INTEGER));
  put64(&c, bits);
  return c;
}

}  // namespace

// Only the first segment's flags and type count, even for a key of several segments. key_column
// asks this before it may give NULL, so the two agree.
bool key_nullable(const Key& key) {
  const Segment& first = key.segments.front();
  return (first.flags & (kNullAll | kNullAny)) != 0 || text_type(first.type);
}

bool text_key(const Key& key) {
  return key.segments.size() == 1 && text_type(key.segments[0].type);
}

Column key_column(const FileSpec& spec, const Key& key, const std::uint8_t* value) {
  const Segment& first = key.segments.front();
  const std::size_t length = key.length;
  if (key_nullable(key)) {
    // The test covers the whole key, all segments together, against the first segment's null
    // value. It runs on the raw bytes, before any translation by an ACS could change them.
    bool all_null = true;
    for (std::size_t i = 0; i < length && all_null; ++i) all_null = value[i] == first.null_value;
    if (all_null || (first.type == kZString && value[0] == 0)) return Column(1, SQLITE_NULL);
  }
  // A copy, so that the translation below leaves the caller's bytes as they were.
  std::string bytes(reinterpret_cast<const char*>(value), length);
  for (const Segment& s : key.segments) {
    if (!(s.flags & kAlternate) || s.acs < 0) continue;
    const std::uint8_t* table = spec.acs[static_cast<std::size_t>(s.acs)].table();
    // Starts at 1 for an lstring, since translating byte 0 would change the length that is read
    // from it further down.
    for (std::size_t i = s.type == kLString ? 1 : 0; i < s.length; ++i) {
      char& b = bytes[s.offset + i];
      b = static_cast<char>(table[static_cast<std::uint8_t>(b)]);
    }
  }
  auto blob = [](const std::string& b) { return make_column(SQLITE_BLOB, b); };
  // Decided before any look at the type: several segments stay one run of bytes, whatever each of
  // them holds.
  if (key.segments.size() > 1) return blob(bytes);
  const std::uint8_t t = first.type;
  if (signed_type(t) || unsigned_type(t)) {
    // Blobs compare from their first byte on, so the most significant byte has to lead for the
    // order to follow the size of the number.
    if (length > 8) return blob(std::string(bytes.rbegin(), bytes.rend()));
    std::uint64_t v = 0;
    // Builds the number from its last byte down. For a signed two-byte key FE FF this gives
    // 0xFFFE; bit 15 is set, so the step below fills the upper six bytes and the value is -2.
    // Eight-byte values skip that step, as they lack no bytes and a shift by 64 would be
    // undefined.
    for (std::size_t i = length; i-- > 0;) v = v << 8 | static_cast<std::uint8_t>(bytes[i]);
    // The sign comes from the top byte: extend it through the bytes the value lacks.
    if (signed_type(t) && length < 8 && (v >> (8 * length - 1)) & 1) v |= ~0ull << (8 * length);
    return number_column(v);
  }
  if (t == kLString) {
    std::size_t n = static_cast<std::uint8_t>(bytes[0]);
    // A length byte may claim more than the key holds: with a key of 5 bytes and a length byte of
    // 9, n becomes 4.
    if (n > length - 1) n = length - 1;
    std::string text = bytes.substr(1, n);
    // The other engine copies the text only up to a zero byte, yet stores the whole length.
    std::size_t zero = text.find('\0');
    // Blanks everything from the first zero on but keeps the size: "AB", zero, "CD" becomes "AB"
    // and three zeros, still five bytes.
    if (zero != std::string::npos) text.replace(zero, text.size() - zero, text.size() - zero, '\0');
    return make_column(SQLITE_TEXT, text);
  }
  if (t == kZString || t == kPlainString) {
    // Without a zero byte find gives npos, and substr then takes the whole key.
    return make_column(SQLITE_TEXT, bytes.substr(0, bytes.find('\0')));
  }
  // A float of another length falls through to the blob at the end.
  if (t == kFloat && (length == 4 || length == 8)) {
    double d;
    if (length == 4) {
      std::uint32_t bits = 0;
      for (std::size_t i = 4; i-- > 0;) bits = bits << 8 | static_cast<std::uint8_t>(bytes[i]);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      // Widening a float to a double is exact, so a four-byte key and its REAL column hold the
      // same number.
      d = f;
    } else {
      std::uint64_t bits = get64(bytes.data());
      std::memcpy(&d, &bits, sizeof d);
    }
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    Column c(1, static_cast<char>(SQLITE_FLOAT));
    put64(&c, bits);
    return c;
  }
  return blob(bytes);
}

Column column_from(const Statement& q, int column) {
  sqlite3_stmt* st = q.get();
  // The class is read before the value, because SQLite leaves the type undefined once an accessor
  // has converted the column.
  const int type = sqlite3_column_type(st, column);
  switch (type) {
    case SQLITE_INTEGER:
      return integer_column(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st, column);
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      Column c(1, static_cast<char>(SQLITE_FLOAT));
      put64(&c, bits);
      return c;
    }
    case SQLITE_TEXT: {
      // The text first, then its size, as SQLite asks.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, column));
      return make_column(SQLITE_TEXT, std::string(p ? p : "", p ? n : 0));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, column));
      // SQLite gives a null pointer for a blob of zero length, and a std::string must not be built
      // from one; the result is an empty BLOB, not NULL.
      return make_column(SQLITE_BLOB, std::string(p ? p : "", p ? n : 0));
    }
    default:
      return Column(1, SQLITE_NULL);
  }
}

Column make_column(int type, const std::string& payload) {
  Column c(1, static_cast<char>(type));
  c += payload;
  return c;
}

Column integer_column(std::int64_t v) {
  // The cast keeps the bit pattern, so negative numbers come back unchanged from column_integer.
  return number_column(static_cast<std::uint64_t>(v));
}

Column text_column(const std::string& text) {
  return make_column(SQLITE_TEXT, text);
}

int column_type(const Column& c) {
  return static_cast<std::uint8_t>(c[0]);
}

bool column_is_null(const Column& c) {
  return column_type(c) == SQLITE_NULL;
}

std::int64_t column_integer(const Column& c) {
  // Expects an INTEGER column: the eight bytes after the class are read without a check of class
  // or size.
  return static_cast<std::int64_t>(get64(c.data() + 1));
}

double column_real(const Column& c) {
  std::uint64_t bits = get64(c.data() + 1);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string column_bytes(const Column& c) {
  return c.substr(1);
}

bool columns_differ(const Column& a, const Column& b) {
  const int ta = column_type(a), tb = column_type(b);
  if (ta == SQLITE_NULL || tb == SQLITE_NULL) return false;
  const bool na = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT;
  const bool nb = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
  if (na && nb) {
    // Two integers are compared as integers, since as doubles 2^53 and 2^53 + 1 would be equal.
    // Only a pair with a REAL in it goes through double, where 3 and 3.0 do not differ.
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) return column_integer(a) != column_integer(b);
    const double x = ta == SQLITE_INTEGER ? static_cast<double>(column_integer(a)) : column_real(a);
    const double y = tb == SQLITE_INTEGER ? static_cast<double>(column_integer(b)) : column_real(b);
    return x != y;
  }
  // The strings include the class byte, so a TEXT and a BLOB of the same bytes differ.
  return a != b;
}

void bind_column(Statement& q, int i, const char* p, std::size_t n) {
  sqlite3_stmt* st = q.get();
  const char* payload = p + 1;
  // n counts the class byte, so it must be at least 1; a NULL column has n = 1 and no payload.
  const int size = static_cast<int>(n - 1);
  switch (static_cast<std::uint8_t>(p[0])) {
    case SQLITE_INTEGER:
      sqlite3_bind_int64(st, i, static_cast<std::int64_t>(get64(payload)));
      break;
    case SQLITE_FLOAT: {
      std::uint64_t bits = get64(payload);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      sqlite3_bind_double(st, i, d);
      break;
    }
    case SQLITE_TEXT:
      // An empty text is bound through a non-null pointer, since SQLite would take a null pointer
      // as NULL. SQLITE_STATIC means that SQLite keeps the pointer and makes no copy.
      sqlite3_bind_text(st, i, size ? payload : "", size, SQLITE_STATIC);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob(st, i, size ? payload : "", size, SQLITE_STATIC);
      break;
    default:
      // Bound explicitly because bindings outlast a reset: in a reused statement the parameter
      // would otherwise keep its previous value.
      sqlite3_bind_null(st, i);
      break;
  }
}

}  // namespace recman::common

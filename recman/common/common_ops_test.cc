// Every operation on a file of the common layout gives what it gives on a file of recman's
// own layout with the same description and records, for each kind of key whose order the
// two layouts share: the same calls in the same order on both files, and the same
// statuses, records, key areas and positions back. Where the common layout's rules give
// another order (section 3, point 5, and section 4 of the format), a second table says
// the order of each layout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

constexpr std::uint16_t kRecordLength = 32;
constexpr int kRecords = 12;
constexpr std::uint16_t kKeyAt = 5;  // the key's position; the record's tag is bytes 0-3

const std::vector<std::uint8_t> kUpper = acs_of("UPPER", upper_case_table());

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string float_bytes(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return le(b, 4);
}

std::string double_bytes(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return le(static_cast<std::int64_t>(b), 8);
}

// A kind of key: its segments (positions from kKeyAt on) and the key value of record i,
// of the key's length. Records with equal values are duplicates, for keys that allow them.
struct Kind {
  const char* what;
  std::vector<Seg> key;
  std::function<std::string(int)> value;
  bool acs = false;
};

std::string text(const std::string& s, std::size_t n) {
  std::string v = s;
  v.resize(n, '\0');
  return v;
}

std::vector<Kind> same_order_kinds() {
  const std::uint16_t dup = kDuplicates | kModifiable, mod = kModifiable;
  const char* names[] = {"carol", "alice", "bob", "dave", "alice", "erin",
                         "bob",   "frank", "zed", "amy",  "carl",  "bo"};
  auto name = [names](int i) { return std::string(names[i % kRecords]); };
  return {
      {"signed integer, 1 byte, duplicates",
       {{kKeyAt, 1, dup, kInteger}},
       [](int i) { return le((i * 37 % 11) - 5, 1); }},
      {"signed integer, 2 bytes",
       {{kKeyAt, 2, mod, kInteger}},
       [](int i) { return le(i * 1000 - 6000, 2); }},
      {"signed integer, 4 bytes, duplicates",
       {{kKeyAt, 4, dup, kInteger}},
       [](int i) { return le((i % 5) * 70000 - 140000, 4); }},
      {"signed integer, 8 bytes",
       {{kKeyAt, 8, mod, kInteger}},
       [](int i) { return le((i * 7 % kRecords - 6) * 1000000000000LL, 8); }},
      {"unsigned binary, 1 byte",
       {{kKeyAt, 1, mod, kUnsignedBinary}},
       [](int i) { return le(i * 21 + 2, 1); }},
      {"unsigned binary, 2 bytes, duplicates",
       {{kKeyAt, 2, dup, kUnsignedBinary}},
       [](int i) { return le((i % 4) * 300 + 2, 2); }},
      {"unsigned binary, 3 bytes",
       {{kKeyAt, 3, mod, kUnsignedBinary}},
       [](int i) { return le((i * 5 % kRecords) * 0x10101 + 2, 3); }},
      {"unsigned binary, 4 bytes",
       {{kKeyAt, 4, mod, kUnsignedBinary}},
       [](int i) { return le((i * 7 % kRecords) * 0x10000001LL + 2, 4); }},
      {"unsigned binary, 8 bytes below 2^63",
       {{kKeyAt, 8, mod, kUnsignedBinary}},
       [](int i) { return le((i * 5 % kRecords) * 0x0100000000000001LL + 2, 8); }},
      {"unsigned binary, 10 bytes",
       {{kKeyAt, 10, mod, kUnsignedBinary}},
       [](int i) { return le(i * 3 + 2, 1) + std::string(8, '\x07') + le(kRecords - i, 1); }},
      {"binary without an extended type",
       {{kKeyAt, 2, kBinary | mod, 0}},
       [](int i) { return le((i * 5 % kRecords) * 999 + 2, 2); }},
      {"string without an extended type, duplicates",
       {{kKeyAt, 8, dup, 0}},
       [name](int i) { return text(name(i), 8); }},
      {"string of extended type 0",
       {{kKeyAt, 8, kExtendedType | dup, kString}},
       [name](int i) { return text(name(i), 8); }},
      {"lstring",
       {{kKeyAt, 8, dup, kLString}},
       [name](int i) {
         return text(std::string(1, static_cast<char>(name(i).size())) + name(i), 8);
       }},
      {"zstring", {{kKeyAt, 8, dup, kZString}}, [name](int i) { return text(name(i), 8); }},
      {"string with an ACS",
       {{kKeyAt, 8, kAlternate | dup, 0}},
       [name](int i) { return text(i % 3 ? name(i) : "Bob", 8); },
       true},
      {"float, 4 bytes",
       {{kKeyAt, 4, mod, kFloat}},
       [](int i) { return float_bytes(static_cast<float>(i * 5 % kRecords) * 1.25f - 7.0f); }},
      {"float, 8 bytes, duplicates",
       {{kKeyAt, 8, dup, kFloat}},
       [](int i) { return double_bytes((i % 4) * -2.5 + 1.0); }},
      {"composite of two strings",
       {{kKeyAt, 4, dup, 0}, {kKeyAt + 4, 4, dup, 0}},
       [name](int i) { return text(name(i).substr(0, 3), 4) + text(name(i + 5).substr(0, 4), 4); }},
      {"autoincrement",
       {{kKeyAt, 4, 0, kAutoIncrement}},
       [](int i) { return i % 3 == 0 ? le(0, 4) : le(i * 10 + 100, 4); }},
  };
}

// Records: the tag "r" and the number, then the key value, zero-filled.
std::string record_of(const Kind& kind, int i) {
  std::string r = "r" + std::to_string(100 + i);
  r.resize(kKeyAt - 1u, '\0');
  r += kind.value(i);
  r.resize(kRecordLength, '\0');
  return r;
}

// What a block says after each call: the status, and on success the position, the key
// area and the record (a key-only get gives none).
class Tracer {
 public:
  Tracer(Engine& e, const std::string& path, std::size_t key_length)
      : block_{e}, key_length_(key_length) {
    EXPECT_EQ(block_.open(path), kSuccess) << e.last_reason();
  }
  ~Tracer() { block_.close(); }

  void note(const std::string& what, std::int16_t status, const std::string& data = {}) {
    std::string line = what + ": " + std::to_string(status);
    if (status == kSuccess) {
      std::uint8_t at[4] = {};
      std::int16_t s = block_.op(kGetPosition, at, 4);
      line += " @" + (s == kSuccess ? std::to_string(at[0] | at[1] << 8) : "-");
      line += " key " + hex(block_.key_text(key_length_)) + " " + hex(data);
    }
    lines.push_back(line);
  }

  std::int16_t get(const std::string& what, int op, const std::string& value = {}) {
    std::string data;
    std::int16_t s = block_.get(op, 0, value, &data, kRecordLength);
    note(what, s, op >= kKeyOnly ? std::string() : data);
    return s;
  }

  void walk(const std::string& what, int first, int next) {
    std::int16_t s = get(what + " first", first);
    for (int n = 0; s == kSuccess && n < 2 * kRecords; ++n) s = get(what + " next", next);
  }

  Block& block() { return block_; }
  std::vector<std::string> lines;

 private:
  Block block_;
  std::size_t key_length_;
};

// The calls of the comparison, on a file with the kind's records.
std::vector<std::string> run_calls(Engine& e, const std::string& path, const Kind& kind) {
  std::size_t length = 0;
  for (const Seg& s : kind.key) length += s.length;
  Tracer t(e, path, length);
  for (int i = 0; i < kRecords; ++i) {
    std::string r = record_of(kind, i);
    std::int16_t s = t.block().insert(r, 0);
    t.note("insert " + std::to_string(i), s, r);
  }
  t.walk("forward", kGetFirst, kGetNext);
  t.walk("backward", kGetLast, kGetPrevious);
  t.walk("key only", kGetFirst + kKeyOnly, kGetNext + kKeyOnly);
  // From every record's value, and from values just beside it.
  std::vector<std::string> probes;
  for (int i = 0; i < kRecords; ++i) {
    std::string v = record_of(kind, i).substr(kKeyAt - 1u, length);
    probes.push_back(v);
    for (int d : {1, -1}) {
      std::string w = v;
      w[0] = static_cast<char>(static_cast<unsigned char>(w[0]) + d);
      probes.push_back(w);
    }
  }
  const int searches[] = {kGetEqual, kGetGreater, kGetGreaterOrEqual, kGetLess, kGetLessOrEqual};
  for (const std::string& v : probes) {
    for (int op : searches) {
      for (int only : {0, int{kKeyOnly}}) {
        const std::string what = "search " + std::to_string(op + only) + " " + hex(v);
        if (t.get(what, op + only, v) != kSuccess) continue;
        t.get(what + " next", kGetNext);
        t.get(what + " previous", kGetPrevious);
      }
    }
  }
  // Get Direct, then along the key; steps, then along the key.
  for (int position = 1; position <= kRecords; ++position) {
    std::string data = le(position, 4) + std::string(kRecordLength, '\0');
    std::int16_t s = t.block().op(kGetDirect, data.data(), kRecordLength, 0);
    t.note("direct " + std::to_string(position), s, data.substr(0, kRecordLength));
    t.get("direct next", kGetNext);
  }
  char data[kRecordLength];
  std::int16_t s = t.block().op(kStepFirst, data, kRecordLength);
  for (int n = 0; s == kSuccess && n < kRecords; ++n) {
    t.note("step", s, std::string(data, kRecordLength));
    s = t.block().op(kStepNext, data, kRecordLength);
  }
  t.note("step end", s);
  t.get("after steps, previous", kGetPrevious);
  // Writes: a key changed to a value of its own, a record deleted and the walk from its
  // place, a new record; then every record once more.
  if (t.get("update: read", kGetEqual, record_of(kind, 4).substr(kKeyAt - 1u, length)) ==
      kSuccess) {
    // Its last byte that is not zero raised until no record holds the value: a value of
    // its own, so that no duplicates come into it.
    std::string changed = record_of(kind, 4);
    std::size_t last = kKeyAt - 1u + length;
    while (last > kKeyAt && changed[last - 1] == '\0') --last;
    auto taken = [&](const std::string& r) {
      for (int i = 0; i <= kRecords + 3; ++i)
        if (record_of(kind, i).substr(kKeyAt - 1u, length) == r.substr(kKeyAt - 1u, length))
          return true;
      return false;
    };
    do {
      changed[last - 1] = static_cast<char>(static_cast<unsigned char>(changed[last - 1]) + 1);
    } while (taken(changed) || changed[last - 1] == '\0');
    t.note("update", t.block().update(changed, 0), changed);
    t.get("update next", kGetNext);
  }
  if (t.get("delete: read", kGetLast) == kSuccess) {
    t.get("delete: back", kGetPrevious);
    char any[kRecordLength];
    t.note("delete", t.block().op(kDelete, any, kRecordLength));
    t.get("after delete, next", kGetNext);
  }
  std::string fresh = record_of(kind, kRecords + 3);
  t.note("insert fresh", t.block().insert(fresh, 0), fresh);
  t.walk("at last", kGetFirst, kGetNext);
  std::uint8_t stat[kStatDataLength] = {};
  t.note("stat", t.block().op(kStat, stat, sizeof stat));
  t.lines.push_back("records " + hex(std::string(reinterpret_cast<char*>(stat) + 6, 4)) +
                    ", unique " +
                    hex(std::string(reinterpret_cast<char*>(stat) + kFileSpecSize + 6, 4)));
  return t.lines;
}

TEST(CommonOperations, EveryOperationGivesWhatRecmansOwnLayoutGives) {
  for (const Kind& kind : same_order_kinds()) {
    SCOPED_TRACE(kind.what);
    ScratchDir dir;
    const std::vector<std::uint8_t> acs = kind.acs ? kUpper : std::vector<std::uint8_t>{};
    const std::string own = dir.file("OWN.DAT"), common = dir.file("COMMON.db");
    Engine e;
    ASSERT_EQ(create(e, own, file_spec(kRecordLength, {kind.key}, 0, acs)), kSuccess);
    ASSERT_TRUE(make_common_file(common, common_file_of(kRecordLength, {kind.key}, 0, acs)));
    const std::vector<std::string> expected = run_calls(e, own, kind);
    const std::vector<std::string> got = run_calls(e, common, kind);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "call " << i;
  }
}

// Where the rules of the common layout give another order: the tags of the records in the
// order a walk along the key gives them, in each layout.
struct Difference {
  const char* what;
  std::vector<Seg> key;
  std::vector<std::string> values;  // of records 0, 1, ...
  std::string own;                  // the walk's record numbers
  std::string common;
};

std::vector<Difference> differences() {
  const std::uint16_t dup = kDuplicates | kModifiable;
  return {
      {"a descending key sorts ascending",
       {{kKeyAt, 2, kDescending | dup, kInteger}},
       {le(5, 2), le(-1, 2), le(9, 2)},
       "201",
       "102"},
      {"a case-insensitive key compares with case",
       {{kKeyAt, 6, kCaseInsensitive | dup, kZString}},
       {"alice", "Bob", "carol", "ALICE"},
       "0312",
       "3102"},
      {"null keys are in the order, first",
       {{kKeyAt, 2, kNullAll | dup, kInteger}},
       {le(5, 2), le(0, 2), le(-3, 2), le(0, 2)},
       "20",
       "1320"},
      {"a composite key compares its integers by their little-endian bytes",
       {{kKeyAt, 2, dup, kUnsignedBinary}, {kKeyAt + 2, 2, dup, 0}},
       {le(1, 2) + "aa", le(256, 2) + "aa", le(2, 2) + "aa"},
       "021",
       "102"},
      {"unsigned 8-byte values from 2^63 sort before the small ones",
       {{kKeyAt, 8, dup, kUnsignedBinary}},
       {le(5, 8), le(static_cast<std::int64_t>(0x8000000000000000ull), 8), le(7, 8)},
       "021",
       "102"},
      {"dates sort by their little-endian bytes",
       {{kKeyAt, 4, dup, kDate}},
       {"\x01\x02\xe8\x07", "\x1f\x01\xe7\x07", "\x02\x01\xe8\x07"},
       "120",
       "021"},
  };
}

std::string walk_tags(Block& b) {
  std::string tags;
  std::string data;
  for (std::int16_t s = b.get(kGetFirst, 0, {}, &data, kRecordLength); s == kSuccess;
       s = b.get(kGetNext, 0, {}, &data, kRecordLength)) {
    tags += data[1];
  }
  return tags;
}

TEST(CommonOperations, KeysWhoseOrderTheCommonLayoutsRulesChange) {
  for (const Difference& d : differences()) {
    SCOPED_TRACE(d.what);
    ScratchDir dir;
    const std::string own = dir.file("OWN.DAT"), common = dir.file("COMMON.db");
    Engine e;
    ASSERT_EQ(create(e, own, file_spec(kRecordLength, {d.key})), kSuccess);
    ASSERT_TRUE(make_common_file(common, common_file_of(kRecordLength, {d.key})));
    for (const std::string* path : {&own, &common}) {
      Block b{e};
      ASSERT_EQ(b.open(*path), kSuccess);
      for (std::size_t i = 0; i < d.values.size(); ++i) {
        std::string r = "r" + std::to_string(i) + "  " + d.values[i];
        r.resize(kRecordLength, '\0');
        ASSERT_EQ(b.insert(r), kSuccess);
      }
      EXPECT_EQ(walk_tags(b), path == &own ? d.own : d.common) << *path;
    }
  }
}

// An updated record keeps its id, and so its place among the duplicates of its new value
// (recman's own layout puts it after them).
TEST(CommonOperations, AnUpdatedDuplicateKeepsItsPlace) {
  const std::vector<Seg> key = {{kKeyAt, 2, kDuplicates | kModifiable, kInteger}};
  ScratchDir dir;
  const std::string own = dir.file("OWN.DAT"), common = dir.file("COMMON.db");
  Engine e;
  ASSERT_EQ(create(e, own, file_spec(kRecordLength, {key})), kSuccess);
  ASSERT_TRUE(make_common_file(common, common_file_of(kRecordLength, {key})));
  for (const std::string* path : {&own, &common}) {
    Block b{e};
    ASSERT_EQ(b.open(*path), kSuccess);
    const int values[] = {1, 2, 2, 2};
    for (int i = 0; i < 4; ++i) {
      std::string r = "r" + std::to_string(i) + "  " + le(values[i], 2);
      r.resize(kRecordLength, '\0');
      ASSERT_EQ(b.insert(r), kSuccess);
    }
    std::string r0;
    ASSERT_EQ(b.get(kGetEqual, 0, le(1, 2), &r0, kRecordLength), kSuccess);
    r0.replace(kKeyAt - 1u, 2, le(2, 2));
    ASSERT_EQ(b.update(r0), kSuccess);
    EXPECT_EQ(walk_tags(b), path == &own ? "1230" : "0123") << *path;
  }
}

// The other engine reads ids as 32-bit signed numbers: an Insert takes the id above every
// id in use, the last one 2^31 - 1, and one that would need 2^31 is refused with a line,
// the file as it was.
TEST(CommonOperations, AnInsertTakesTheIdAboveEveryIdInUseBelowTwoToThe31) {
  const std::vector<Seg> key = {{kKeyAt, 2, kDuplicates, kInteger}};
  ScratchDir dir;
  const std::string path = dir.file("IDS.db");
  ASSERT_TRUE(make_common_file(path, common_file_of(kRecordLength, {key})));
  auto record = [](int tag) {
    std::string r = "r" + std::to_string(tag) + "  " + le(tag, 2);
    r.resize(kRecordLength, '\0');
    return r;
  };
  // What SQLite holds: "count max(id)", or the error.
  auto sql = [&](const std::string& statement) {
    sqlite3* db = nullptr;
    std::string out;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      out = error ? error : "error";
    sqlite3_free(error);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), max(id) FROM data_t", -1, &st, nullptr);
    if (out.empty() && sqlite3_step(st) == SQLITE_ROW)
      out = std::to_string(sqlite3_column_int64(st, 0)) + " " +
            std::to_string(sqlite3_column_int64(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  };
  // A record another program put at an id with a gap below it, then near the limit.
  auto put_at = [&](std::int64_t id) {
    return sql("INSERT INTO data_t(id, data, key_0) VALUES(" + std::to_string(id) + ", x'" +
               hex(record(7)) + "', 7)");
  };
  auto insert_and_position = [&](int tag, std::int16_t* status) {
    Engine e;
    Block b{e};
    std::string out;
    if (b.open(path) != kSuccess) return std::string("open failed");
    *status = b.insert(record(tag));
    std::uint8_t position[4] = {};
    if (*status == kSuccess && b.op(kGetPosition, position, sizeof position) == kSuccess)
      out = std::string(reinterpret_cast<char*>(position), 4);
    else
      out = e.last_reason();
    b.close();
    return out;
  };
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int16_t status = -1;
  ASSERT_EQ(put_at(1000), "1 1000");
  EXPECT_EQ(insert_and_position(1, &status), le(1001, 4));
  EXPECT_EQ(status, kSuccess);
  ASSERT_EQ(put_at(kLimit - 2), "3 " + std::to_string(kLimit - 2));
  EXPECT_EQ(insert_and_position(2, &status), le(kLimit - 1, 4));
  EXPECT_EQ(status, kSuccess);
  const std::string why = insert_and_position(3, &status);
  EXPECT_EQ(status, kDiskFull);
  EXPECT_NE(why.find("ids stay below 2^31"), std::string::npos) << why;
  EXPECT_EQ(sql(""), "4 " + std::to_string(kLimit - 1));
}

}  // namespace
}  // namespace recman::test

// Open of a file in the common layout: is it one, which version, and its description as
// metadata_t and keys_t give it.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "recman/common/common_layout.h"
#include "recman/recman.h"

namespace recman::common {
namespace {

// The versions of the layout that this engine reads, and writes in the version found.
constexpr int kOldestVersion = 2;
constexpr int kNewestVersion = 3;

// Key numbers are signed bytes in the call.
constexpr std::size_t kMostKeys = 127;

// One query of the description, finalized when it goes.
class Query {
 public:
  Query(sqlite3* db, const std::string& sql) {
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr);
  }
  ~Query() { sqlite3_finalize(st_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  int prepared() const { return rc_; }
  int step() { return rc_ == SQLITE_OK ? sqlite3_step(st_) : rc_; }
  std::int64_t integer(int column) const { return sqlite3_column_int64(st_, column); }
  int bytes(int column) const { return sqlite3_column_bytes(st_, column); }
  bool null(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }
  // Text, blob or number as its bytes (SQLite's text form of a number).
  std::string text(int column) const {
    const unsigned char* p = sqlite3_column_text(st_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(bytes(column)))
             : std::string();
  }
  const std::uint8_t* blob(int column) const {
    return static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, column));
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

// The ACS of a segment as a FileSpec keeps it: 0xAC, the name in 8 bytes, the table.
Acs acs_from(std::uint8_t number, const std::string& name, const std::uint8_t* table) {
  Acs acs;
  acs.number = number;
  acs.bytes[0] = 0xAC;
  std::fill(acs.bytes.begin() + 1, acs.bytes.begin() + 9, ' ');
  std::memcpy(acs.bytes.data() + 1, name.data(), std::min<std::size_t>(name.size(), 8));
  std::memcpy(acs.bytes.data() + 9, table, 256);
  return acs;
}

}  // namespace

int CommonLayout::open(sqlite3* db, const std::string& schema, const std::string& path,
                       std::string* reason, std::unique_ptr<Layout>* layout) {
  std::unique_ptr<CommonLayout> common(new CommonLayout(db, schema, path, reason));
  int rc = common->describe();
  if (rc == SQLITE_OK) *layout = std::move(common);
  return rc;
}

int CommonLayout::describe() {
  const std::string s = schema_ + ".";
  auto not_ours = [&](const std::string& why) {
    refuse(kNotRecordManagerFile, path_ + " " + why);
    return SQLITE_NOTADB;
  };
  std::string acs_name;  // version 2: the file's one ACS
  std::string acs_table;
  {
    Query meta(db_,
               "SELECT record_length, variable_length_records, version FROM " + s + "metadata_t");
    // A database without the table is no file of this layout; one that cannot be read
    // (busy, damaged, not a database) says so in its code.
    if (meta.prepared() == SQLITE_ERROR) return SQLITE_NOTADB;
    int rc = meta.step();
    if (rc == SQLITE_DONE) return not_ours("has an empty metadata_t: it describes no file");
    if (rc != SQLITE_ROW) return rc;
    version_ = static_cast<int>(meta.integer(2));
    if (version_ < kOldestVersion || version_ > kNewestVersion) {
      return not_ours("is in version " + std::to_string(meta.integer(2)) +
                      " of the common SQLite layout; this recman reads versions 2 and 3 only");
    }
    const std::int64_t length = meta.integer(0);
    if (length < 1 || length > 65535) {
      return not_ours("gives a record length of " + std::to_string(length));
    }
    spec_.record_length = static_cast<std::uint16_t>(length);
    spec_.page_size = 4096;  // SQLite's pages; the layout keeps none of its own
    spec_.file_flags = meta.integer(1) ? kVariableLength : 0;
  }
  if (version_ == 2) {
    Query meta(db_, "SELECT acs_name, acs FROM " + s + "metadata_t");
    int rc = meta.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_ERROR ? not_ours("lacks the ACS of version 2") : rc;
    if (!meta.null(0) && !meta.null(1) && meta.bytes(1) == 256) {
      acs_name = meta.text(0);
      acs_table.assign(reinterpret_cast<const char*>(meta.blob(1)), 256);
    }
  }

  Query keys(db_, "SELECT number, segment, attributes, data_type, offset, length, null_value" +
                      std::string(version_ >= 3 ? ", acs_name, acs" : "") + " FROM " + s +
                      "keys_t ORDER BY number, segment");
  int rc;
  while ((rc = keys.step()) == SQLITE_ROW) {
    const std::int64_t number = keys.integer(0), segment = keys.integer(1);
    const std::string where =
        "key " + std::to_string(number) + " segment " + std::to_string(segment);
    const bool new_key = number == static_cast<std::int64_t>(spec_.keys.size());
    if (!(new_key && segment == 0) &&
        !(!new_key && number + 1 == static_cast<std::int64_t>(spec_.keys.size()) &&
          segment == static_cast<std::int64_t>(spec_.keys.back().segments.size()))) {
      return not_ours("numbers its keys or segments with gaps in keys_t (at " + where + ")");
    }
    if (new_key && spec_.keys.size() == kMostKeys) return not_ours("has more than 127 keys");
    Segment seg;
    const std::int64_t offset = keys.integer(4), length = keys.integer(5);
    if (length < 1 || offset < 0 || offset + length > spec_.record_length) {
      return not_ours("has " + where + " outside the record");
    }
    seg.position = static_cast<std::uint16_t>(offset + 1);
    seg.length = static_cast<std::uint16_t>(length);
    seg.flags = static_cast<std::uint16_t>(keys.integer(2));
    seg.ext_type = static_cast<std::uint8_t>(keys.integer(3));
    seg.type = seg.ext_type;
    seg.null_value = static_cast<std::uint8_t>(keys.integer(6));
    if (seg.type == kFloat && length != 4 && length != 8) {
      return not_ours("has a float " + where + " of " + std::to_string(length) + " bytes");
    }
    if (seg.flags & kAlternate) {
      std::string name = acs_name, table = acs_table;
      if (version_ >= 3 && !keys.null(7) && keys.bytes(8) == 256) {
        name = keys.text(7);
        table.assign(reinterpret_cast<const char*>(keys.blob(8)), 256);
      } else if (version_ >= 3) {
        name.clear();
      }
      if (name.empty() || table.size() != 256) {
        return not_ours("has " + where + " with an alternate collating sequence it does not hold");
      }
      // Segments that share a table share an ACS number, as Stat gives them.
      Acs acs = acs_from(static_cast<std::uint8_t>(spec_.acs.size()), name,
                         reinterpret_cast<const std::uint8_t*>(table.data()));
      auto same = std::find_if(spec_.acs.begin(), spec_.acs.end(),
                               [&](const Acs& a) { return a.bytes == acs.bytes; });
      if (same == spec_.acs.end()) same = spec_.acs.insert(spec_.acs.end(), acs);
      seg.acs = static_cast<int>(same - spec_.acs.begin());
      seg.acs_number = same->number;
    }
    if (new_key) spec_.keys.emplace_back();
    Key& key = spec_.keys.back();
    seg.offset = key.length;
    if (key.length + seg.length > 255)
      return not_ours("has key " + std::to_string(number) + " longer than 255 bytes");
    key.length = static_cast<std::uint16_t>(key.length + seg.length);
    if (key.segments.empty()) key.flags = seg.flags;
    key.segments.push_back(seg);
  }
  if (rc == SQLITE_ERROR) return not_ours("lacks keys_t or one of its columns");
  if (rc != SQLITE_DONE) return rc;

  // data_t must have the columns that the statements name.
  std::string columns = "id, data";
  for (std::size_t k = 0; k < spec_.keys.size(); ++k) columns += ", key_" + std::to_string(k);
  Query data(db_, "SELECT " + columns + " FROM " + s + "data_t LIMIT 0");
  if (data.prepared() == SQLITE_ERROR) {
    return not_ours("lacks data_t or one of its columns " + columns);
  }
  return data.prepared();
}

}  // namespace recman::common

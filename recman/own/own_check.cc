// The consistency check of a file: SQLite's own, then the file's tables against its records.
#include "recman/check.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>

#include "recman/check_faults.h"
#include "recman/filespec.h"
#include "recman/own/keys.h"
#include "recman/own/schema.h"
#include "recman/own/zero_runs.h"
#include "recman/status.h"

namespace recman {
namespace {

// Owns one prepared statement for its lifetime. Columns may be read only after step() has returned
// SQLITE_ROW.
class Query {
 public:
  Query(sqlite3* db, const std::string& sql) {
    // A failed prepare is not reported here: rc_ keeps its code and step() returns it, so callers
    // need to test only what step() gives.
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr);
  }
  ~Query() { sqlite3_finalize(st_); }
  // A copy would finalize the same statement a second time.
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  // SQLITE_ROW, SQLITE_DONE or the error.
  int step() { return rc_ == SQLITE_OK ? sqlite3_step(st_) : rc_; }
  void reset() { sqlite3_reset(st_); }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(st_, i, v); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(st_, column); }
  std::string blob(int column) const {
    // SQLite's pointer holds only until the next step, so the bytes are copied out. It is null for
    // a NULL or an empty blob, and both become an empty string.
    const void* p = sqlite3_column_blob(st_, column);
    int n = sqlite3_column_bytes(st_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
  }
  std::string text(int column) const {
    const unsigned char* p = sqlite3_column_text(st_, column);
    return p ? reinterpret_cast<const char*>(p) : "";
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

// The one value a query gives, or -1 when it gives none.
std::int64_t single(sqlite3* db, const std::string& sql, int* rc) {
  Query q(db, sql);
  *rc = q.step();
  std::int64_t v = *rc == SQLITE_ROW ? q.integer(0) : -1;
  // A missing row is no error: the caller gets -1 with SQLITE_OK. As no real count is negative, a
  // count row that is gone then shows up as a wrong count.
  if (*rc == SQLITE_ROW || *rc == SQLITE_DONE) *rc = SQLITE_OK;
  return v;
}

std::string at_position(std::int64_t position) {
  return "the record at position " + std::to_string(position);
}

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The two walks complement each other: records() goes from each record to its entries, key_table()
// from the entries back to the records. The spec and the faults are only referenced and must
// outlive the checker.
struct Checker {
  sqlite3* db;
  const FileSpec& spec;
  int layout;
  Faults& faults;

  // Each record's length, and each record's entry in every key: the records and the
  // entries of every key table are read in order of position side by side, since the key
  // tables of layout 2 have no index on position.
  int records(std::int64_t* count) {
    // Layout 1 is read without a length column, so the size of the data stands in for it. Columns
    // 0 to 2 thus mean the same in both layouts, and the sequences of layout 2 start at column 3.
    std::string columns = layout >= 2 ? "position, data, length" : "position, data, length(data)";
    for (std::size_t k = 0; layout >= 2 && k < spec.keys.size(); ++k)
      columns += ", s" + std::to_string(k);
    Query all(db, "SELECT " + columns + " FROM record ORDER BY position");
    std::vector<std::unique_ptr<Query>> entries;
    std::vector<int> at;  // where each key's walk is: SQLITE_ROW on an entry, or its end
    // Each walk is put on its first entry before the records are read, because the loop below
    // looks at the current entry before it steps.
    for (std::size_t k = 0; k < spec.keys.size(); ++k) {
      entries.push_back(std::make_unique<Query>(
          db, "SELECT position, entry FROM key_" + std::to_string(k) + " ORDER BY position"));
      at.push_back(entries.back()->step());
    }
    int rc;
    *count = 0;
    while ((rc = all.step()) == SQLITE_ROW) {
      ++*count;
      std::int64_t position = all.integer(0);
      std::string stored = all.blob(1);
      std::int64_t length = all.integer(2);
      std::string record;
      // A negative length marks packed bytes: -200 stands for a record of 200 bytes once unpacked.
      // Damage is noted without ending the walk, and the length test below still judges what came
      // out.
      if (!unpack_record(bytes(stored), stored.size(), length, &record))
        faults.add("records whose packed bytes are damaged",
                   at_position(position) + " holds packed bytes that do not make a record of " +
                       std::to_string(-length) + " bytes");
      // Only too many bytes are a fault here. Fewer than the length are accepted, as unpack_record
      // is given the full length to make the record from.
      if (length >= 0 && static_cast<std::int64_t>(stored.size()) > length)
        faults.add("records longer than their length",
                   at_position(position) + " holds " + std::to_string(stored.size()) +
                       " bytes but gives its length as " + std::to_string(length));
      std::vector<std::vector<std::string>> found(spec.keys.size());
      for (std::size_t k = 0; k < spec.keys.size(); ++k) {
        Query& q = *entries[k];
        // Entries of positions below this one belong to no record: key_table names them.
        while (at[k] == SQLITE_ROW && q.integer(0) < position) at[k] = q.step();
        // Takes every entry of this position and stops on the first one beyond it, which waits for
        // a later record. With records 1 and 3 and entries at 1, 2, 3, 3, record 3 skips the entry
        // at 2 and collects two.
        while (at[k] == SQLITE_ROW && q.integer(0) == position) {
          found[k].push_back(q.blob(1));
          at[k] = q.step();
        }
        // A walk at its end is normal, and later records then find no entry on this key. Any other
        // code is a failed read, which must not pass for missing entries.
        if (at[k] != SQLITE_ROW && at[k] != SQLITE_DONE) return at[k];
      }
      // The record length is a minimum for variable records and the exact size for all others.
      if (record.size() < spec.record_length ||
          (!spec.variable() && record.size() != spec.record_length)) {
        faults.add("records of a wrong length",
                   at_position(position) + " is " + std::to_string(record.size()) +
                       " bytes long; the record length is " + std::to_string(spec.record_length));
        // A record that is only too long goes on, since all its key segments can be read.
        if (record.size() < spec.record_length) continue;  // its keys cannot be read
      }
      for (std::size_t k = 0; k < spec.keys.size(); ++k) {
        // A key without duplicates has NULL in this column, which SQLite reads as 0. That does no
        // harm, because index_entry ignores the sequence for such a key.
        std::int64_t sequence = layout >= 2 ? all.integer(3 + static_cast<int>(k)) : -1;
        entry_of(static_cast<int>(k), position, record, sequence, found[k]);
      }
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // The entries found for a record on key k against its key value; layout 2 also knows the
  // sequence its entry carries (-1: layout 1, which does not).
  void entry_of(int k, std::int64_t position, const std::string& record, std::int64_t sequence,
                const std::vector<std::string>& found) {
    const Key& key = spec.keys[static_cast<std::size_t>(k)];
    std::string value = key_value(key, bytes(record));
    bool null = key_is_null(key, bytes(value));
    std::string encoded = null ? std::string() : encode_key(spec, key, bytes(value));
    std::string kind = "key " + std::to_string(k);
    for (const std::string& entry : found) {
      // For a key of 4 bytes an entry has 4 bytes, or 12 with duplicates. The size is compared
      // too, so that a right value with a cut or overlong tail does not pass.
      std::size_t wanted = encoded.size() + (key.duplicates() ? kSequenceLength : 0);
      bool right = entry.size() == wanted && entry.compare(0, encoded.size(), encoded) == 0;
      // Where the record knows its sequence, the entry must match to the last byte. For layout 1
      // only the value and the size can be tested.
      if (right && sequence >= 0) right = entry == index_entry(key, encoded, sequence);
      // The entry of a null value is left to the next test, so that it is not reported twice.
      if (!null && !right)
        faults.add(kind + ": entries that are not their record's key value",
                   kind + ": the entry of " + at_position(position) + " is not its key value");
    }
    if (null && !found.empty())
      faults.add(kind + ": null values with an entry",
                 kind + ": " + at_position(position) + " has a null value but an entry");
    if (!null && found.empty())
      faults.add(kind + ": records without an entry",
                 kind + ": " + at_position(position) + " has no entry");
    // Counted apart from the tests above: a record with one right and one wrong entry gets both
    // faults.
    if (found.size() > 1)
      faults.add(kind + ": records with several entries",
                 kind + ": " + at_position(position) + " has " + std::to_string(found.size()) +
                     " entries");
  }

  // Entries of records that are not there, and the unique values of the key.
  int key_table(int k, std::int64_t unique_count) {
    std::string table = "key_" + std::to_string(k), kind = "key " + std::to_string(k);
    // The join keeps each entry and gives NULL where no record has its position. This also finds
    // entries beyond the last record, which the walk in records() never reaches.
    Query orphans(db, "SELECT e.position FROM " + table +
                          " AS e LEFT JOIN record AS r ON r.position = e.position"
                          " WHERE r.position IS NULL");
    int rc;
    while ((rc = orphans.step()) == SQLITE_ROW)
      faults.add(kind + ": entries of records that are not there",
                 kind + ": an entry names position " + std::to_string(orphans.integer(0)) +
                     ", which holds no record");
    if (rc != SQLITE_DONE) return rc;
    const Key& key = spec.keys[static_cast<std::size_t>(k)];
    // Sorted entries bring equal values together, so comparing each with the one before is enough
    // to count them.
    Query in_order(db, "SELECT entry FROM " + table + " ORDER BY entry");
    std::int64_t distinct = 0;
    std::string last;
    while ((rc = in_order.step()) == SQLITE_ROW) {
      // Cutting at the key length drops the sequence: a value with sequences 0 and 1, then another
      // value with 0, count as two.
      std::string value = in_order.blob(0).substr(0, key.length);
      // The first entry is counted without comparing, since last is still empty and an empty
      // damaged entry would equal it.
      if (distinct == 0 || value != last) ++distinct;
      last = std::move(value);
    }
    if (rc != SQLITE_DONE) return rc;
    if (distinct != unique_count)
      faults.add(kind, kind + ": " + std::to_string(distinct) +
                           " unique values, but the file counts " + std::to_string(unique_count));
    return SQLITE_OK;
  }
};

// The end of a check that SQLite stopped: a database too damaged to be read further is a
// finding, a busy or unreadable file is not.
std::int16_t stopped(int rc, Faults& faults) {
  // Extended codes carry the basic code in their low byte, so each kind of SQLITE_CORRUPT is
  // caught.
  if ((rc & 0xFF) != SQLITE_CORRUPT && rc != SQLITE_NOTADB) return sqlite_status(rc);
  faults.add("SQLite", "SQLite: " + std::string(sqlite3_errstr(rc)) + "; the check stopped there");
  faults.close();
  // The check itself succeeded: the damage is told by the faults, not by the status.
  return kSuccess;
}

std::int16_t check_open(sqlite3* db, CheckResult& result) {
  Faults faults(result.faults);
  // SQLite's own check first: a damaged database may not even give its description.
  if (int rc = integrity_check(db, faults); rc != SQLITE_DONE) return stopped(rc, faults);
  FileSpec spec;
  int layout = 0;
  int rc = load_schema(db, "main", &spec, &layout);
  if (rc != SQLITE_OK) {
    // An unreadable description is a finding only when SQLite's check already found damage.
    // Otherwise the caller gets the error as the status.
    if (result.faults.empty()) return sqlite_status(rc);
    faults.add("description", "the file's description cannot be read");
    faults.close();
    return kSuccess;
  }
  result.keys = static_cast<int>(spec.keys.size());
  Checker checker{db, spec, layout, faults};
  rc = checker.records(&result.records);
  // In recman_count, item -1 is the number of records and items from 0 up are the keys' unique
  // values. After a failed walk nothing is queried, and the 0 is never compared.
  std::int64_t counted = rc != SQLITE_OK ? 0
                         : layout >= 2
                             ? single(db, "SELECT count FROM recman_count WHERE item = -1", &rc)
                             : single(db, "SELECT record_count FROM recman_file", &rc);
  if (rc == SQLITE_OK && counted != result.records)
    faults.add("record count", "the file counts " + std::to_string(counted) +
                                   " records but holds " + std::to_string(result.records));
  // The first failed read ends the loop, and its code goes to stopped() below.
  for (std::size_t k = 0; rc == SQLITE_OK && k < spec.keys.size(); ++k) {
    std::int64_t unique =
        single(db,
               (layout >= 2 ? "SELECT count FROM recman_count WHERE item = "
                            : "SELECT unique_count FROM recman_key WHERE key = ") +
                   std::to_string(k),
               &rc);
    if (rc == SQLITE_OK) rc = checker.key_table(static_cast<int>(k), unique);
  }
  if (rc != SQLITE_OK) return stopped(rc, faults);
  faults.close();
  return kSuccess;
}

CheckResult check_path(const std::string& path, const Settings& settings) {
  CheckResult result;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    result.status = errno_status(errno);
    return result;
  }
  // stat succeeds on a directory, so it is turned away here with the status of a missing file.
  if (S_ISDIR(st.st_mode)) {
    result.status = kFileNotFound;
    return result;
  }
  // All reads must see one state of the file: a record inserted between the walk and the reading
  // of the counts would look like a fault.
  check_in_read_transaction(path, settings, result,
                            [&result](sqlite3* db) { return check_open(db, result); });
  return result;
}

}  // namespace

CheckResult check_own_file(const std::string& path, const Settings& settings) {
  return check_path(path, settings);
}

}  // namespace recman

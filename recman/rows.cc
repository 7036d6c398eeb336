// A record's row and the index entries it has, in either layout.
#include "recman/engine_impl.h"
#include "recman/keys.h"

namespace recman {

int read_row(Engine::Impl& e, AttachedFile& f, std::int64_t position, RecordRow* row) {
  Statement q(e.statement(f, Sql::kRecord));
  if (!q.ok()) return SQLITE_ERROR;
  q.bind(1, position);
  int rc = q.step();
  if (rc != SQLITE_ROW) return rc;
  row->data = q.record(0, 1);
  row->sequences.clear();
  if (f.version >= 2) {
    for (std::size_t k = 0; k < f.spec.keys.size(); ++k)
      row->sequences.push_back(q.integer(2 + static_cast<int>(k)));
  }
  return SQLITE_ROW;
}

int entry_of(Engine::Impl& e, AttachedFile& f, int key, std::int64_t position, const RecordRow& row,
             std::string* entry) {
  if (f.version == 1) {
    // Layout 1 finds the entry through the index of each key table on position.
    Statement q(e.statement(f, Sql::kEntryOf, key));
    q.bind(1, position);
    int rc = q.step();
    if (rc == SQLITE_ROW) *entry = q.blob(0);
    return rc;
  }
  const Key& k = f.spec.keys[static_cast<std::size_t>(key)];
  const auto* record = reinterpret_cast<const std::uint8_t*>(row.data.data());
  std::string value = key_value(k, record);
  if (key_is_null(k, reinterpret_cast<const std::uint8_t*>(value.data()))) return SQLITE_DONE;
  *entry =
      index_entry(k, encode_key(f.spec, k, reinterpret_cast<const std::uint8_t*>(value.data())),
                  row.sequences[static_cast<std::size_t>(key)]);
  return SQLITE_ROW;
}

}  // namespace recman

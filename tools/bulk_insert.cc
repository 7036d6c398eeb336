#include "tools/bulk_insert.h"

namespace recman_tools {
namespace {

// Records and bytes gathered before they go to the engine: enough for the engine's
// batches, little enough to stay in the cache.
constexpr std::size_t kRecords = 1024;
constexpr std::size_t kBytes = 1 << 20;

}  // namespace

bool BulkInsert::add(const std::uint8_t* data, std::uint16_t length, const RecordOrigin& origin) {
  starts_.push_back(bytes_.size());
  bytes_.insert(bytes_.end(), data, data + length);
  lengths_.push_back(length);
  origins_.push_back(origin);
  if (lengths_.size() < kRecords && bytes_.size() < kBytes) return true;
  return flush();
}

bool BulkInsert::flush() {
  if (lengths_.empty()) return status_ == 0;
  pointers_.clear();
  for (std::size_t start : starts_) pointers_.push_back(bytes_.data() + start);
  std::size_t done = 0;
  status_ = target_.engine->insert_many(target_.position, pointers_.data(), lengths_.data(),
                                        lengths_.size(), &done);
  inserted_ += done;
  if (status_ != 0 && done < lengths_.size()) {
    refused_ = origins_[done];
    refused_record_.assign(pointers_[done], pointers_[done] + lengths_[done]);
  }
  bytes_.clear();
  starts_.clear();
  lengths_.clear();
  origins_.clear();
  return status_ == 0;
}

}  // namespace recman_tools

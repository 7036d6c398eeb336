// What a layout does that a layout may do better: a batch of inserts, one at a time.
#include "recman/layout.h"

#include "recman/recman.h"

namespace recman {

std::int16_t Layout::insert_batch(WriteUnit unit, const std::string_view* records,
                                  std::size_t count, std::size_t* done, std::int64_t* last,
                                  bool* wrote) {
  *done = 0;
  *wrote = false;
  std::string record, place;
  for (std::size_t i = 0; i < count; ++i) {
    record.assign(records[i]);
    std::int16_t status = insert(unit, true, &record, -1, last, &place, wrote);
    if (status != kSuccess) return status;
    ++*done;
  }
  return kSuccess;
}

}  // namespace recman

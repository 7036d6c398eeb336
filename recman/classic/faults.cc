// The faults of a reading.
#include "recman/classic/faults.h"

namespace recman::classic {

bool Faults::add(std::int16_t status, std::string text) {
  ++count_;
  if (shown_.size() < kShown) shown_.push_back({status, std::move(text)});
  return keep_going_;
}

}  // namespace recman::classic

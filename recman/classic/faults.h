// What the reader found wrong with a file, one line each for a person, with the status
// that refuses the file for it. In its strict form (every use but recman check) the first
// fault ends the reading; in check's form the reading goes on where it can, and the lines
// after the first few hundred are only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recman::classic {

struct Fault {
  std::int16_t status = 0;
  std::string text;
};

class Faults {
 public:
  explicit Faults(bool keep_going = false) : keep_going_(keep_going) {}

  // Notes a fault; true when the reading goes on after it (check's form).
  bool add(std::int16_t status, std::string text);

  bool empty() const { return count_ == 0; }
  std::size_t count() const { return count_; }
  bool keep_going() const { return keep_going_; }
  // The first fault; only when !empty().
  const Fault& first() const { return shown_.front(); }
  // The faults noted, up to kShown of them, in the order found.
  const std::vector<Fault>& shown() const { return shown_; }

  static constexpr std::size_t kShown = 200;

 private:
  bool keep_going_;
  std::size_t count_ = 0;
  std::vector<Fault> shown_;
};

// Notes a fault and gives false, for a part of the file that the fault leaves unusable:
// whether the reading goes on is then keep_going()'s to say.
inline bool fail(Faults& faults, std::int16_t status, std::string text) {
  faults.add(status, std::move(text));
  return false;
}

}  // namespace recman::classic

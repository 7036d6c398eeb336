// The inside of the classic writer, shared by its two sources: the layout of a file and
// the bytes of its pages.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testsupport/classic_writer.h"

namespace testsupport::classic::detail {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct Fragment {
  std::uint32_t page = 0;  // 5.x physical, 6.x logical
  std::uint16_t index = 0;
  std::string data;
  bool pointer = false;  // begins with the pointer to the next fragment
};

struct VariablePage {
  std::vector<std::pair<std::uint16_t, bool>> slots;  // offset, begins with a pointer
  std::string bytes;                                  // from offset 12
};

class Writer {
 public:
  Writer(const FileSpec& s, Placed* placed) : s_(s), p_(*placed) {}
  std::string run();
  // The pages, once the layout is made.
  std::string pages();

 private:
  bool six() const { return s_.version == 6; }
  std::uint32_t physical(std::uint32_t page) const { return six() ? page + 3 : page; }
  std::uint16_t room(const VariablePage& v) const {
    // Bytes left for data once one more fragment and the free-space slot are in the table.
    int left = s_.page_size - 2 * (static_cast<int>(v.slots.size()) + 2) - 12 -
               static_cast<int>(v.bytes.size());
    return static_cast<std::uint16_t>(left < 0 ? 0 : left);
  }
  std::uint32_t fragment_on(std::uint32_t page, std::string data, bool pointer);
  std::vector<Fragment> auto_tail(const std::string& tail);
  std::string key_bytes(const KeySpec& k, const std::string& record, bool* null) const;
  void control_record(std::string& page);
  void key_definitions(std::string& page);
  void data_page(std::string& page, std::uint32_t number, std::size_t first_slot);
  void variable_page(std::string& page, std::uint32_t number, const VariablePage& v);
  void tag(std::string& page, std::uint32_t logical, std::uint8_t type, std::uint16_t usage);
  // The record address of data slot o: its page (5.x physical, 6.x logical) * P + offset.
  std::uint32_t slot_address(std::size_t o) const {
    return data_page_[o / per_page_] * s_.page_size + 6 +
           static_cast<std::uint32_t>(o % per_page_) * slot_length_;
  }
  // The next page of the file that no pinned tail keeps.
  std::uint32_t new_page() {
    while (pinned_pages_.count(next_page_)) ++next_page_;
    return next_page_++;
  }
  void place_tail(std::size_t r);

  const FileSpec& s_;
  Placed& p_;
  std::uint32_t slot_length_ = 0, per_page_ = 0, prefix_ = 0;
  std::vector<std::uint16_t> pair_at_;  // by key; 0 for a unique key
  // Page numbers (5.x physical, 6.x logical). Pages are taken in the order records come,
  // as an engine takes them while they are inserted: a data page when the last is full, a
  // variable page when the current one has no room for a tail.
  std::uint32_t first_index_ = 0, first_acs_ = 0, first_data_ = 0;
  std::uint32_t next_page_ = 0, next_variable_ = 0, pages_ = 0;  // next_variable_ 0: none yet
  std::vector<std::uint32_t> data_page_;                         // by data page
  std::vector<std::size_t> slot_record_;   // by data slot: record index, or npos
  std::vector<std::uint32_t> address_;     // by record
  std::vector<std::string> tail_pointer_;  // by record: 4 bytes
  // By key with duplicates, by record: the addresses of the records before and after it
  // with the same value.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> neighbours_;
  std::vector<std::uint32_t> unique_;               // by key: distinct values
  std::map<std::size_t, std::uint32_t> free_next_;  // free data slot: the next one's address
  std::map<std::uint32_t, VariablePage> variable_;
  std::set<std::uint32_t> pinned_pages_;
};

}  // namespace testsupport::classic::detail

// The reader of classic Btrieve 5.x and 6.x files: every record in physical order, and
// the file's description as stored (control record, keys, ACS). It reads the file through
// a ByteSource and never writes it. It never guesses: a file that needs what is not
// known of the format (compressed records, 6.x variable-allocation tables, blank
// truncation, a 5.x segmented key, a 6.x file larger than one page table, ...) is refused
// with a line that names it, and so is every inconsistency it finds (a page or pointer
// past the end, a loop in a chain, a fragment past its page, a record count that differs
// from the records found, a key outside the record). Nothing it allocates grows with the
// file beyond a bit per record slot and one record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "recman/classic/control.h"
#include "recman/classic/faults.h"
#include "recman/classic/keys.h"
#include "recman/classic/page_table.h"
#include "recman/classic/pages.h"
#include "recman/classic/source.h"

namespace recman::classic {

// One record as the walk gives it: valid only during the call that receives it.
struct Record {
  std::uint64_t number = 0;  // 1-based, in physical order
  std::uint64_t page = 0;    // physical page of its slot
  std::uint32_t slot = 0;    // 0-based slot in that page
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

struct Walk {
  std::uint64_t records = 0;       // records given
  std::uint64_t data_pages = 0;    // data pages read
  std::uint64_t free_slots = 0;    // on a free chain (5.x) or with a zero usage count (6.x)
  std::uint64_t unused_slots = 0;  // all zero after the last record, never used
  std::uint64_t tail_bytes = 0;    // bytes of variable tails
};

class Reader {
 public:
  // faults decides the form: strict (the first fault ends the reading) or check's.
  Reader(ByteSource& source, Faults& faults);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads and checks the control record, page table (6.x), key definitions, ACS pages and
  // key roots. False when the file cannot be read on (the faults say why).
  bool open();

  const Control& control() const { return control_; }
  const std::vector<Key>& keys() const { return keys_; }
  const std::vector<Acs>& acs() const { return acs_; }
  const PageTable& page_table() const { return table_; }
  // False when a key definition was at fault (check's form goes on without that key).
  bool keys_sound() const { return keys_sound_; }

  // Gives every record to sink in physical order (page order, slot order within a page),
  // with its variable tail appended. False at a fault (noted) or when sink returns false;
  // the record count is checked at the end. Only after a successful open().
  using Sink = std::function<bool(const Record&)>;
  bool records(const Sink& sink);
  const Walk& walk() const { return walk_; }

 private:
  struct Impl;
  ByteSource& source_;
  Faults& faults_;
  Control control_;
  PageTable table_;
  std::vector<Key> keys_;
  std::vector<Acs> acs_;
  Walk walk_;
  bool opened_ = false;
  bool keys_sound_ = false;
};

}  // namespace recman::classic

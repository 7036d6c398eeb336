// Classic Btrieve files in the utility: telling one by its first bytes, opening it with
// the classic reader (recman/classic, which never writes it), what recman's layout makes of
// its description, and its records in the order of a key. Every failure comes back as a
// message that names the file, the status in words and the reader's line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recman/classic/reader.h"
#include "recman/classic/source.h"
#include "recman/filespec.h"

namespace recman_tools {

// True when path begins as a classic Btrieve 5.x or 6.x file does.
bool is_classic_file(const std::string& path);

struct ClassicFile {
  // keep_going: check's form, which notes every fault and reads on.
  explicit ClassicFile(bool keep_going = false) : faults(keep_going) {}

  // Opens path and reads its description; false with a message when that fails.
  bool open(const std::string& path, std::string& error);
  // "FILE: OPERATION: status N (words): the first fault".
  std::string fault_message(const char* operation) const;
  // "classic Btrieve 6.x file".
  std::string kind() const;

  std::string name;
  recman::classic::FileSource source;
  recman::classic::Faults faults;
  std::unique_ptr<recman::classic::Reader> reader;
};

// What recman's layout makes of a classic file's description: the Create data, or the
// lines that say what it cannot take (a key type or attribute it does not have, one
// whose meaning in a classic file is not known, one a description file cannot say).
struct ClassicLayout {
  std::vector<std::uint8_t> create_data;  // file spec, segments, ACS, as Create takes them
  std::vector<std::string> refusals;
  std::vector<std::string> notes;  // what it keeps in another form that orders the same
  recman::FileSpec spec;           // create_data as the engine reads it (no refusals)
};
ClassicLayout classic_layout(const recman::classic::Reader& reader);

// The records of a classic file held in memory, in the order of a key or physical order.
struct ClassicRecord {
  std::uint64_t number = 0, page = 0;
  std::uint32_t slot = 0;
  std::size_t offset = 0, size = 0;  // in ClassicRecords::bytes
};
struct ClassicRecords {
  std::string bytes;
  std::vector<ClassicRecord> records;
  const std::uint8_t* data(const ClassicRecord& r) const {
    return reinterpret_cast<const std::uint8_t*>(bytes.data()) + r.offset;
  }
};

// Reads every record of an open file; key >= 0 orders them by that key as the converted
// file would (equal values in physical order, null values left out), which needs a
// layout without refusals. False with a message.
bool read_in_order(ClassicFile& file, const ClassicLayout& layout, int key, ClassicRecords& out,
                   std::string& error);

}  // namespace recman_tools

// For tests, the fuzz seeds and the benchmark: a writer of classic Btrieve 5.x and 6.x
// files, made from the format document and nothing else, so that the reader can be shown
// to read back what the document says such a file holds. It lays a file out as the
// document's samples are laid out: the control record (6.x: two copies and the page
// table pair), one index page per key (empty: the reader does not read indexes), the ACS
// pages, then the data pages with their free slots and never-used last slots and the
// variable pages that hold the tails, taken in the order the records come as an engine
// takes pages while they are inserted. Only what the document describes is written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport::classic {

struct SegmentSpec {
  std::uint16_t position = 0;  // 0-based offset in the user record
  std::uint16_t length = 0;
  std::uint16_t attributes = 0;  // as stored; the writer sets 0x0010 on all but a key's last
  std::uint8_t extended_type = 0;
  std::uint8_t null_value = 0;
  int acs = -1;  // index into FileSpec::acs
};

struct KeySpec {
  std::vector<SegmentSpec> segments;
};

struct AcsSpec {
  std::string name;                     // up to 8 bytes; padded with blanks
  std::array<std::uint8_t, 256> table;  // entry b: what b sorts as
};

struct FileSpec {
  int version = 5;  // 5 or 6
  std::uint16_t page_size = 512;
  std::uint16_t record_length = 0;  // the fixed part
  bool variable = false;
  std::vector<KeySpec> keys;
  std::vector<AcsSpec> acs;
  // The records in physical order; a variable record's bytes after record_length are its
  // tail.
  std::vector<std::string> records;
  // Data slots left free, by their place among all data slots in physical order (records
  // fill the others in order); 5.x chains them from the control record in this order,
  // 6.x gives them a zero usage count and chains each to the next.
  std::vector<std::size_t> free_slots;
  // 5.x: the tail of records[i] placed in fragments on the given pages, each with its
  // length in the page (a 4-byte pointer included in all but the last); the writer keeps
  // those pages for them.
  std::map<std::size_t, std::vector<std::pair<std::uint32_t, std::uint16_t>>> pinned_tails;
  std::uint32_t total_pages = 0;  // 5.x: empty index pages added at the end up to this many
  std::uint16_t key_table = 0;    // 6.x: where the key attribute table lies; 0: after the keys
  std::uint16_t usage5 = 0x0008;  // 5.x control record bytes 4-5
};

// The file's bytes.
std::string write_classic(const FileSpec& spec);

// Where the writer put things, for tests that damage a file on purpose.
struct Placed {
  std::uint32_t first_data_page = 0;  // physical
  std::uint32_t data_pages = 0;
  std::vector<std::uint32_t> data_page_numbers;  // physical, in order
  std::uint32_t slot_length = 0;
  std::uint32_t slots_per_page = 0;
  std::uint32_t first_variable_page = 0;  // physical; 0 when none
  std::uint32_t variable_pages = 0;
  std::uint32_t logical_offset = 0;  // 6.x: physical page = logical page + this
  std::uint32_t first_acs_page = 0;  // physical
};
std::string write_classic(const FileSpec& spec, Placed* placed);

// Number forms of the format, for tests that build or patch bytes by hand.
void put16(std::string& b, std::size_t at, std::uint32_t v);
void put_hilo32(std::string& b, std::size_t at, std::uint32_t v);  // hh HH ll LL
void put_le32(std::string& b, std::size_t at, std::uint32_t v);
void put_page24(std::string& b, std::size_t at, std::uint32_t page, int gap = 0);

// An ACS table that sorts letters without regard to case (a-z as A-Z).
std::array<std::uint8_t, 256> upper_case_table();

}  // namespace testsupport::classic

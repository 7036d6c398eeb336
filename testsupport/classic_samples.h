// For tests: the three small classic files the format document was checked on, rebuilt
// from what it says their hex dumps show. A and C are put together byte by byte from the
// document's offsets and values, without the writer; B (1,156 pages) comes from the writer
// with its one tail that the document follows pinned to the pages it names. What the
// document does not say of them (the record bytes, index entries) is filled plainly.
#pragma once

#include <string>
#include <vector>

#include "testsupport/classic_writer.h"

namespace testsupport::classic {

// Sample A: 5.x, 512-byte pages, fixed records of 74 bytes, 4 keys, 4 records, 6 pages.
std::string sample_a();
std::vector<std::string> sample_a_records();

// Sample B: 5.x, 512-byte pages, 8 fixed bytes and 0 to 1,023 bytes of tail, 2 keys,
// 1,024 records (record i has a tail of i bytes), 1,156 pages.
FileSpec sample_b_spec();
std::string sample_b();

// Sample C: 6.x, 4,096-byte pages, variable records of 128 fixed bytes, 3 keys (one of
// two segments), two ACS, no records, 10 physical pages.
std::string sample_c();

// The ACS tables of sample C: logical page 1 folds case, logical page 2 reverses the order.
std::array<std::uint8_t, 256> reverse_table();

}  // namespace testsupport::classic

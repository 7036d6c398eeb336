// The three samples of the format document, rebuilt from its dumps, read back: slot
// lengths, page counts, the never-used last slots, B's tail over three pages, C's page
// table, key table, ACS and free chain. A misreading of the document shows here first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recman/classic/reader.h"
#include "testsupport/classic_samples.h"

namespace recman::classic {
namespace {

namespace tc = testsupport::classic;

std::vector<std::uint8_t> bytes_at(const std::string& f, std::size_t at, std::size_t n) {
  return {f.begin() + static_cast<std::ptrdiff_t>(at),
          f.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

struct Read {
  std::vector<std::string> records;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> places;  // page, slot
  Walk walk;
  Faults faults;
  Control control;
  std::vector<Key> keys;
  std::vector<Acs> acs;
  bool ok = false;
};

Read read_all(const std::string& file) {
  Read r;
  MemorySource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  Reader reader(source, r.faults);
  r.ok = reader.open() && reader.records([&](const Record& rec) {
    r.records.emplace_back(reinterpret_cast<const char*>(rec.data), rec.size);
    r.places.emplace_back(rec.page, rec.slot);
    return true;
  });
  r.walk = reader.walk();
  r.control = reader.control();
  r.keys = reader.keys();
  r.acs = reader.acs();
  return r;
}

TEST(ClassicSamples, AFixedRecordsFiveSlotsOnePageTheLastNeverUsed) {
  const std::string a = tc::sample_a();
  Read r = read_all(a);
  ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults.first().text);
  EXPECT_EQ(r.control.version, Version::k5);
  EXPECT_EQ(r.control.page_size, 512);
  EXPECT_EQ(r.control.record_length, 74);
  EXPECT_EQ(r.control.slot_length, 90);
  EXPECT_EQ(r.control.page_count, 6u);
  EXPECT_EQ(r.records, tc::sample_a_records());
  // Five slots of 90 bytes on page 5; slot 4 is all zero and on no chain.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> places = {{5, 0}, {5, 1}, {5, 2}, {5, 3}};
  EXPECT_EQ(r.places, places);
  EXPECT_EQ(r.walk.data_pages, 1u);
  EXPECT_EQ(r.walk.unused_slots, 1u);
  ASSERT_EQ(r.keys.size(), 4u);
  const std::uint16_t positions[4] = {2, 34, 38, 70},
                      attributes[4] = {0x0101, 0x0102, 0x0103, 0x0100};
  const std::uint32_t unique[4] = {1, 4, 4, 4};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(r.keys[k].segments.at(0).position, positions[k]) << k;
    EXPECT_EQ(r.keys[k].attributes(), attributes[k]) << k;
    EXPECT_EQ(r.keys[k].unique_values, unique[k]) << k;
  }
  EXPECT_EQ(r.keys[0].duplicates_at, 74);
  EXPECT_EQ(r.keys[2].duplicates_at, 82);
  EXPECT_EQ(r.keys[3].segments[0].extended_type, 15);
}

TEST(ClassicSamples, BVariableRecordsTheDocumentsBytesAndItsTailOverThreePages) {
  const std::string b = tc::sample_b();
  const std::size_t P = 512;
  // The writer's bytes where the document gives them.
  EXPECT_EQ(b.size(), 1156 * P);
  EXPECT_EQ(bytes_at(b, 0x04, 4), (std::vector<std::uint8_t>{0x00, 0x08, 0x00, 0x04}));
  EXPECT_EQ(bytes_at(b, 0x16, 4), (std::vector<std::uint8_t>{0x08, 0x00, 0x14, 0x00}));
  EXPECT_EQ(bytes_at(b, 0x1A, 4), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x04}));
  EXPECT_EQ(bytes_at(b, 0x26, 4), (std::vector<std::uint8_t>{0x00, 0x00, 0x84, 0x04}));
  EXPECT_EQ(static_cast<std::uint8_t>(b[0x38]), 0xFF);
  EXPECT_EQ(bytes_at(b, 0x106, 2), (std::vector<std::uint8_t>{0x01, 0x00}));
  // The pages of record 1000's tail: 1107 (fragment of 148 with a pointer to 1106), 1106
  // (496, to 1104, one fragment filling the page), 1104 (364, no pointer: bit 15 clear).
  EXPECT_EQ(bytes_at(b, 1107 * P + 12, 4), (std::vector<std::uint8_t>{0x00, 0x52, 0x04, 0x00}));
  EXPECT_EQ(bytes_at(b, 1107 * P + P - 2, 2), (std::vector<std::uint8_t>{0x0C, 0x80}));
  EXPECT_EQ(bytes_at(b, 1107 * P + P - 4, 2), (std::vector<std::uint8_t>{12 + 148, 0x00}));
  EXPECT_EQ(bytes_at(b, 1106 * P + 12, 4), (std::vector<std::uint8_t>{0x00, 0x50, 0x04, 0x00}));
  EXPECT_EQ(bytes_at(b, 1106 * P + P - 4, 4), (std::vector<std::uint8_t>{0xFC, 0x01, 0x0C, 0x80}));
  EXPECT_EQ(bytes_at(b, 1104 * P + P - 4, 4), (std::vector<std::uint8_t>{0x78, 0x01, 0x0C, 0x00}));

  Read r = read_all(b);
  ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults.first().text);
  EXPECT_EQ(r.control.slot_length, 20);
  EXPECT_EQ(r.records, tc::sample_b_spec().records);
  // 25 slots a page: 41 data pages, the 25th slot of the 41st never used.
  EXPECT_EQ(r.walk.data_pages, 41u);
  EXPECT_EQ(r.walk.unused_slots, 1u);
  EXPECT_EQ(r.places.back().second, 23u);
  EXPECT_EQ(r.records[1000].size(), 8u + 1000u);
  EXPECT_EQ(r.keys.at(0).unique_values, 64u);
  EXPECT_EQ(r.keys.at(1).unique_values, 1024u);

  // The first variable page: the tails of records 1 to 29 (1 to 29 bytes) at 12, 13, 15,
  // ..., the free space at 0x1BF.
  std::size_t v = 0;
  for (std::size_t n = 1; n < 1156 && !v; ++n)
    if (!(static_cast<std::uint8_t>(b[n * P + 5]) & 0x80) && b[n * P + 6] == '\xFF') v = n;
  ASSERT_NE(v, 0u);
  EXPECT_EQ(bytes_at(b, v * P + 10, 2), (std::vector<std::uint8_t>{29, 0}));
  EXPECT_EQ(bytes_at(b, v * P + P - 6, 6), (std::vector<std::uint8_t>{15, 0, 13, 0, 12, 0}));
  EXPECT_EQ(bytes_at(b, v * P + P - 2 - 2 * 29, 2), (std::vector<std::uint8_t>{0xBF, 0x01}));
}

TEST(ClassicSamples, CPageTableKeyTableTwoAcsAndAFreeChainThroughItsDataPage) {
  const std::string c = tc::sample_c();
  Read r = read_all(c);
  ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults.first().text);
  EXPECT_EQ(r.control.version, Version::k6);
  EXPECT_EQ(r.control.copy_page, 0u);  // usage counts 1 and 0
  EXPECT_EQ(r.control.slot_length, 142);
  EXPECT_EQ(r.control.page_count, 7u);
  EXPECT_TRUE(r.control.variable);
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(r.walk.data_pages, 1u);
  EXPECT_EQ(r.walk.free_slots, 28u);
  // 3 keys, 4 segments: positions 4, 22, 26, 32 in the slot, 2, 20, 24, 30 in the record.
  ASSERT_EQ(r.keys.size(), 3u);
  ASSERT_EQ(r.keys[1].segments.size(), 2u);
  EXPECT_EQ(r.keys[0].segments[0].position, 2);
  EXPECT_EQ(r.keys[1].segments[0].position, 20);
  EXPECT_EQ(r.keys[1].segments[1].position, 24);
  EXPECT_EQ(r.keys[2].segments[0].position, 30);
  EXPECT_EQ(r.keys[1].segments[1].offset, 0x14Cu);
  EXPECT_EQ(r.keys[2].duplicates_at, 134);
  // The two alternate keys name logical pages 1 and 2, the two ACS pages.
  ASSERT_EQ(r.acs.size(), 2u);
  EXPECT_EQ(r.keys[1].segments[1].acs, 0);
  EXPECT_EQ(r.keys[2].segments[0].acs, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.acs[0].bytes.data() + 1), 8), "UPPER   ");
  EXPECT_EQ(r.acs[1].bytes[0], 0xAC);
  EXPECT_EQ(r.acs[0].bytes[9 + 'a'], 'A');
  EXPECT_EQ(r.acs[1].bytes[9 + 0], 0xFF);
  // The first slot's free pointer: 24,724, the second slot of logical page 6.
  EXPECT_EQ(bytes_at(c, 9 * 4096 + 8, 4), (std::vector<std::uint8_t>{0x00, 0x00, 0x94, 0x60}));
}

}  // namespace
}  // namespace recman::classic

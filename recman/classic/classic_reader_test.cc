// Files from the classic writer read back whole: both versions, both page sizes at their
// ends, fixed and variable records with tails over several pages, duplicates, segmented
// keys and ACS, free slots between the records, several data pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recman/classic/reader.h"
#include "testsupport/classic_writer.h"

namespace recman::classic {
namespace {

namespace tc = testsupport::classic;

std::string text(const Faults& f) {
  std::string out;
  for (const Fault& x : f.shown()) out += x.text + "\n";
  return out;
}

// A record of the cases below: a 4-byte id, a 2-byte group (duplicates), a name; then,
// for variable files, a tail of tail_length bytes.
std::string record(std::uint32_t id, std::size_t fixed, std::size_t tail_length) {
  std::string r(fixed, '\0');
  tc::put_le32(r, 0, id);
  tc::put16(r, 4, id % 7);
  std::string name = "Name" + std::to_string(id * 37 % 1000);
  r.replace(6, std::min(name.size(), fixed - 6), name.substr(0, fixed - 6));
  for (std::size_t j = 0; j < tail_length; ++j) r += static_cast<char>('a' + (id + j) % 26);
  return r;
}

struct Case {
  const char* name;
  int version;
  std::uint16_t page_size;
  bool variable;
  std::size_t records;
  std::size_t longest_tail;  // record i has (i * 811) % (longest + 1) bytes of tail
  std::vector<std::size_t> free_slots;
  bool acs;        // key 2 is a name through an ACS
  bool segmented;  // 6.x only: key 1 is the group then the name
};

tc::FileSpec spec_of(const Case& c) {
  tc::FileSpec s;
  s.version = c.version;
  s.page_size = c.page_size;
  s.record_length = 24;
  s.variable = c.variable;
  s.keys.push_back({{{0, 4, 0x0100, 14, 0, -1}}});
  if (c.segmented)
    s.keys.push_back({{{4, 2, 0x0103, 1, 0, -1}, {6, 18, 0x0103, 0, 0, -1}}});
  else
    s.keys.push_back({{{4, 2, 0x0103, 1, 0, -1}}});
  if (c.acs) {
    s.acs.push_back({"UPPER", tc::upper_case_table()});
    s.keys.push_back({{{6, 18, 0x0421, 0, 0, 0}}});
  }
  for (std::size_t i = 0; i < c.records; ++i)
    s.records.push_back(record(static_cast<std::uint32_t>(i + 1), 24,
                               c.variable ? (i * 811) % (c.longest_tail + 1) : 0));
  s.free_slots = c.free_slots;
  return s;
}

const Case kCases[] = {
    {"5.x fixed, 512, free slots on three pages",
     5,
     512,
     false,
     100,
     0,
     {0, 17, 40, 99},
     false,
     false},
    {"5.x variable, 512, tails over many pages", 5, 512, true, 300, 2000, {5, 6}, false, false},
    {"5.x variable, 4096, tails of up to 20,000 bytes, an ACS",
     5,
     4096,
     true,
     60,
     20000,
     {3},
     true,
     false},
    {"6.x fixed, 4096, a segmented key and an ACS",
     6,
     4096,
     false,
     500,
     0,
     {1, 2, 250},
     true,
     true},
    {"6.x variable, 512, tails over many pages", 6, 512, true, 50, 1500, {0, 49}, false, true},
    {"6.x variable, 4096, every slot free",
     6,
     4096,
     true,
     0,
     0,
     {0, 1, 2, 3, 4, 5, 6, 7},
     true,
     false},
    {"5.x fixed, no records", 5, 1024, false, 0, 0, {}, false, false},
};

TEST(ClassicReader, ReadsBackEveryRecordTheWriterWroteInPhysicalOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tc::FileSpec s = spec_of(c);
    tc::Placed placed;
    const std::string file = tc::write_classic(s, &placed);
    MemorySource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    Faults faults;
    Reader reader(source, faults);
    ASSERT_TRUE(reader.open()) << text(faults);
    std::vector<std::string> got;
    ASSERT_TRUE(reader.records([&](const Record& r) {
      got.emplace_back(reinterpret_cast<const char*>(r.data), r.size);
      return r.number == got.size();
    })) << text(faults);
    EXPECT_EQ(got, s.records);
    EXPECT_EQ(reader.walk().free_slots, c.free_slots.size());
    EXPECT_EQ(reader.walk().data_pages, placed.data_pages);
    EXPECT_EQ(reader.control().version, c.version == 6 ? Version::k6 : Version::k5);
    ASSERT_EQ(reader.keys().size(), s.keys.size());
    for (std::size_t k = 0; k < s.keys.size(); ++k) {
      ASSERT_EQ(reader.keys()[k].segments.size(), s.keys[k].segments.size());
      for (std::size_t g = 0; g < s.keys[k].segments.size(); ++g) {
        EXPECT_EQ(reader.keys()[k].segments[g].position, s.keys[k].segments[g].position);
        EXPECT_EQ(reader.keys()[k].segments[g].length, s.keys[k].segments[g].length);
      }
    }
    EXPECT_EQ(reader.acs().size(), s.acs.size());
    if (c.acs) {
      EXPECT_EQ(reader.acs()[0].bytes[9 + 'q'], 'Q');
    }
    if (c.variable && c.longest_tail > c.page_size) {
      EXPECT_GT(reader.walk().tail_bytes, 0u);
      EXPECT_GT(placed.variable_pages, 2u);
    }
  }
}

// The other engine's reader takes a slot whose bytes after the first four are zero for a
// free one; such a record is a record, and so is one of zeros alone, when no chain names it.
TEST(ClassicReader, RecordsOfZeroBytesAreRecordsWhenNoChainNamesThem) {
  tc::FileSpec s;
  s.record_length = 16;
  s.keys.push_back({{{0, 4, 0x0101, 14, 0, -1}}});
  std::string nearly(16, '\0');
  tc::put_le32(nearly, 0, 0x0A06);  // the first four bytes look like a slot address
  s.records = {record(1, 16, 0), nearly, std::string(16, '\0'), record(2, 16, 0)};
  s.free_slots = {1};
  const std::string file = tc::write_classic(s);
  MemorySource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  Faults faults;
  Reader reader(source, faults);
  std::vector<std::string> got;
  ASSERT_TRUE(reader.open() && reader.records([&](const Record& r) {
    got.emplace_back(reinterpret_cast<const char*>(r.data), r.size);
    return true;
  })) << text(faults);
  EXPECT_EQ(got, s.records);
  EXPECT_EQ(reader.walk().free_slots, 1u);
}

TEST(ClassicReader, TheSinkStopsTheWalk) {
  tc::FileSpec s = spec_of(kCases[0]);
  const std::string file = tc::write_classic(s);
  MemorySource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  Faults faults;
  Reader reader(source, faults);
  ASSERT_TRUE(reader.open());
  std::size_t seen = 0;
  EXPECT_FALSE(reader.records([&](const Record&) { return ++seen < 10; }));
  EXPECT_EQ(seen, 10u);
  EXPECT_TRUE(faults.empty());
}

}  // namespace
}  // namespace recman::classic

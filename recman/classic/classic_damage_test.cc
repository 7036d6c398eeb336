// Damaged and unsupported files, each refused with its status and a line that says why;
// and check's form, which goes on after a fault and reports every one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recman/classic/reader.h"
#include "recman/recman.h"
#include "testsupport/classic_writer.h"

namespace recman::classic {
namespace {

namespace tc = testsupport::classic;

// Makes 24 fixed bytes and then the tail. The id is at 0, id % 3 at 4, and a six-byte name at 6,
// such as "name2x"; the rest stays zero. Both id % 3 and the name repeat among twelve records, so
// keys 1 and 2 have real duplicates. The tail is a run of letters that starts at the id: record(2,
// 3) ends in "CDE".
std::string record(std::uint32_t id, std::size_t tail) {
  std::string r(24, '\0');
  tc::put_le32(r, 0, id);
  tc::put16(r, 4, id % 3);
  r.replace(6, 6, "name" + std::to_string(id % 10) + "x");
  for (std::size_t j = 0; j < tail; ++j) r += static_cast<char>('A' + (id + j) % 26);
  return r;
}

// The files the damage is done to: 512-byte pages, variable records, an ACS key, free slots
// 1 and 4; records 1 and 2 have tails of 10 and 700 bytes (the first in one fragment, the
// second over two pages).
struct Base {
  // spec is what the file is built from, placed is where the writer put its parts, and file is the
  // bytes that a harm alters. The functions below give offsets into file, so a harm can hit one
  // field without knowing the page order.
  tc::FileSpec spec;
  tc::Placed placed;
  std::string file;
  std::size_t P = 512;
  // The file offset of a slot, free ones counted, past the 6-byte header of its data page. With 11
  // slots to a page, ordinal 14 would be slot 3 of the second data page.
  std::size_t slot(std::size_t ordinal) const {
    return placed.data_page_numbers.at(ordinal / placed.slots_per_page) * P + 6 +
           (ordinal % placed.slots_per_page) * placed.slot_length;
  }
  // The slot of record r: the free slots 1 and 4 come before some.
  std::size_t record_slot(std::size_t r) const {
    // Steps over the free slots in ascending order, which matters: record 3 becomes 4 for slot 1
    // and then 5 for slot 4, while the other order would leave it on free slot 4. Record 1 is at
    // ordinal 2, record 2 at 3, record 11 at 13.
    std::size_t o = r;
    for (std::size_t f : {std::size_t{1}, std::size_t{4}})
      if (o >= f) ++o;
    return slot(o);
  }
  // A 6.x slot begins with a two-byte usage count, which moves the record's bytes along; a 5.x
  // slot begins with the record itself.
  std::size_t prefix() const { return spec.version == 6 ? 2 : 0; }
  // The pointer follows the 24 fixed bytes: three bytes of page number, then one of fragment
  // number.
  std::size_t tail_pointer(std::size_t r) const { return record_slot(r) + prefix() + 24; }
  // The page and fragment number a tail pointer at offset names (physical page).
  std::size_t pointer_page(std::size_t at) const {
    // The cast to an unsigned byte keeps a char of 0x80 or more from turning into a huge size_t.
    auto byte = [&](std::size_t i) { return std::size_t{static_cast<std::uint8_t>(file[i])}; };
    // The page number is stored high byte, low byte, middle byte. Page 70000 is 0x011170 and so
    // lies in the file as 01 70 11.
    std::size_t page = byte(at) << 16 | byte(at + 2) << 8 | byte(at + 1);
    // Pointers in the file name logical pages; adding the offset gives the physical page, which is
    // what a file offset is reckoned from.
    return page + placed.logical_offset;
  }
  // Key definitions start at 0x110 and take 30 bytes each, so key 1 is at 0x12E. The harms use the
  // root page at +0, the flags at +8, the duplicates pair at +0x12, the position at +0x14 and the
  // length at +0x16.
  std::size_t key(std::size_t k) const { return 0x110 + 30 * k; }  // no segmented keys here
  // The entry in the 6.x page table on physical page 2, four bytes for each logical page: page 100
  // is at 1024 + 404 = 1428. The last that fits in 512 bytes is 126, at 508 in the page, which is
  // why a count of 200 is refused. Byte 1 of an entry is the page's type.
  std::size_t entry(std::size_t logical) const { return 2 * P + 4 * (logical + 1); }
  // The reverse of the step in pointer_page, for finding the table entry of a page whose physical
  // number is known.
  std::uint32_t logical(std::size_t physical) const {
    return static_cast<std::uint32_t>(physical - placed.logical_offset);
  }
};

// Builds the same twelve records in either version, so a case differs from a sound file only by
// its harm.
Base base(int version) {
  Base b;
  b.spec.version = version;
  b.spec.page_size = 512;
  b.spec.record_length = 24;
  b.spec.variable = true;
  b.spec.keys = {
      {{{0, 4, 0x0100, 14, 0, -1}}}, {{{4, 2, 0x0103, 1, 0, -1}}}, {{{6, 6, 0x0421, 0, 0, 0}}}};
  b.spec.acs = {{"UPPER", tc::upper_case_table()}};
  // Records 0, 3, 7 and 11 have no tail. The 700 bytes of record 2 cannot fit a 512-byte page, so
  // that tail needs a chain of fragments.
  const std::size_t tails[] = {0, 10, 700, 0, 45, 300, 5, 0, 60, 33, 1, 0};
  for (std::uint32_t i = 0; i < 12; ++i) b.spec.records.push_back(record(i, tails[i]));
  // record_slot has these two numbers written into it; a change here must be made there too.
  b.spec.free_slots = {1, 4};
  b.file = tc::write_classic(b.spec, &b.placed);
  return b;
}

// says need only be a part of the fault's text, so page numbers and the like may be left out of
// it.
struct Damage {
  const char* name;
  int version;
  std::function<void(Base&)> harm;
  std::int16_t status;
  const char* says;
};

// Takes an int so that bytes above 0x7F, such as 0xFD, can be given without a cast in every row.
void set(std::string& f, std::size_t at, int v) {
  f[at] = static_cast<char>(v);
}

// Each harm starts from a sound file and breaks one rule, chosen so that the reader meets that
// fault before others. The strict reader stops there, so a harm that upset something read earlier
// would give another status or text.
const Damage kDamages[] = {
    // What the control record says.
    {"no classic mark", 5, [](Base& b) { set(b.file, 0, 'X'); }, kNotRecordManagerFile,
     "not a classic Btrieve file"},
    {"a page size that is no multiple of 512", 5, [](Base& b) { tc::put16(b.file, 8, 1000); },
     kNotRecordManagerFile, "not a classic Btrieve file"},
    {"5.x version code 5", 5, [](Base& b) { set(b.file, 7, 5); }, kNotRecordManagerFile,
     "version code 5 is not supported"},
    {"a piece of a page at the end", 5, [](Base& b) { b.file += "x"; }, kNotRecordManagerFile,
     "no whole number of 512-byte pages"},
    {"a page count that is not the file's", 5,
     [](Base& b) {
       // One page more than the file has, reckoned from its size so that the row holds whatever
       // length the writer gives it.
       tc::put_hilo32(b.file, 0x26, static_cast<std::uint32_t>(b.file.size() / 512 + 1));
     },
     kNotRecordManagerFile, "pages; the file has"},
    {"accelerated flags", 5, [](Base& b) { tc::put16(b.file, 0x0A, 1); }, kNotRecordManagerFile,
     "accelerated-access flags"},
    {"the 5.x recovery mark", 5, [](Base& b) { tc::put16(b.file, 0x22, 0xFFFF); }, kIoError,
     "needing recovery"},
    {"compressed records", 5, [](Base& b) { tc::put16(b.file, 0x106, 0x0009); },
     kNotRecordManagerFile, "compressed records"},
    {"blank truncation by the mark", 5, [](Base& b) { set(b.file, 0x38, 0xFD); },
     kNotRecordManagerFile, "blank truncation is not supported"},
    {"blank truncation by the flag", 6, [](Base& b) { tc::put16(b.file, 0x106, 0x0003); },
     kNotRecordManagerFile, "blank truncation is not supported"},
    {"a variable mark that the flags deny", 5, [](Base& b) { set(b.file, 0x38, 0); },
     kNotRecordManagerFile, "disagree"},
    {"a slot length that fits no layout", 5,
     [](Base& b) { tc::put16(b.file, 0x18, b.placed.slot_length + 8); }, kNotRecordManagerFile,
     "does not fit the record"},
    {"6.x variable-allocation tables", 6, [](Base& b) { tc::put16(b.file, 0x106, 0x0801); },
     kNotRecordManagerFile, "variable-allocation tables"},
    {"6.x key count copy", 6, [](Base& b) { set(b.file, 0x76, 9); }, kNotRecordManagerFile,
     "its copy at 0x76"},
    {"6.x copies of one usage count that differ", 6,
     [](Base& b) {
       // Pages 0 and 1 of a 6.x file are two copies of the control record, told apart by usage
       // count. Copying the first over the second makes the counts equal, and the next line makes
       // the contents differ, so nothing tells which copy is current.
       b.file.replace(512, 512, b.file.substr(0, 512));
       set(b.file, 512 + 0x16, 25);
     },
     kNotRecordManagerFile, "which one is current is not known"},
    // Keys.
    {"a key outside the record", 5, [](Base& b) { tc::put16(b.file, b.key(0) + 0x14, 22); },
     kInvalidKeyPosition, "lies outside the record of 24 bytes"},
    {"a key of length 0", 5, [](Base& b) { tc::put16(b.file, b.key(1) + 0x16, 0); },
     kInvalidKeyLength, "has length 0"},
    {"a 5.x segmented key", 5, [](Base& b) { tc::put16(b.file, b.key(0) + 0x08, 0x0110); },
     kNotRecordManagerFile,
     "where a 5.x file keeps the definitions of a segmented key is not known"},
    {"duplicates without a pair", 5, [](Base& b) { tc::put16(b.file, b.key(1) + 0x12, 0); },
     kNotRecordManagerFile, "allows duplicates but has no duplicates pair"},
    {"a 6.x key inside the usage count", 6, [](Base& b) { tc::put16(b.file, b.key(0) + 0x14, 1); },
     kInvalidKeyPosition, "inside the slot's usage count"},
    {"a 5.x ACS page without its mark", 5,
     [](Base& b) { set(b.file, b.placed.first_acs_page * 512 + 6, 0); }, kInvalidAcs,
     "holds no alternate collating sequence"},
    {"a 6.x ACS page the table calls extra", 6,
     [](Base& b) { set(b.file, b.entry(b.logical(b.placed.first_acs_page)) + 1, 'E'); },
     kNotRecordManagerFile, "which the page table gives as extra ('E'), not ACS"},
    {"a 5.x root past the end", 5, [](Base& b) { tc::put_hilo32(b.file, b.key(0), 90000); },
     kNotRecordManagerFile, "lies past the end of the file"},
    {"a 6.x root tagged for another key", 6, [](Base& b) { set(b.file, b.key(0) + 1, 0x85); },
     kNotRecordManagerFile, "is tagged index of key 5"},
    // Records and free slots.
    // 5.x takes the slots in order up to the count: one more counted makes a never-used
    // slot a record of zeros, whose tail pointer names page 0.
    {"one record more counted than there are", 5, [](Base& b) { tc::put_hilo32(b.file, 0x1A, 13); },
     kNotRecordManagerFile, "record 13 (page 9 slot 3): fragment 0 of page 0: the control record"},
    {"one record less counted than there are", 5, [](Base& b) { tc::put_hilo32(b.file, 0x1A, 11); },
     kNotRecordManagerFile, "holds data and is on no free chain"},
    {"6.x: one record more counted than there are", 6,
     [](Base& b) { tc::put_hilo32(b.file, 0x1A, 13); }, kNotRecordManagerFile,
     "counts 13 records; the data pages hold 12"},
    {"6.x: one record less counted than there are", 6,
     [](Base& b) { tc::put_hilo32(b.file, 0x1A, 11); }, kNotRecordManagerFile,
     "holds a record after the 11"},
    {"a data page that names another", 5,
     [](Base& b) { tc::put_hilo32(b.file, b.placed.first_data_page * 512, 99); },
     kNotRecordManagerFile, "names itself page 99"},
    {"a free chain past the end", 5,
     [](Base& b) { tc::put_hilo32(b.file, 0x10, static_cast<std::uint32_t>(b.file.size())); },
     kNotRecordManagerFile, "which is no record slot"},
    {"a free chain between two slots", 5,
     [](Base& b) { tc::put_hilo32(b.file, 0x10, static_cast<std::uint32_t>(b.slot(1) + 1)); },
     kNotRecordManagerFile, "which is no record slot"},
    {"a free chain that loops", 5,
     [](Base& b) { tc::put_hilo32(b.file, b.slot(4), static_cast<std::uint32_t>(b.slot(1))); },
     kNotRecordManagerFile, "again: it loops"},
    {"6.x: a free slot pointing at a record", 6,
     [](Base& b) {
       // Slot 1 is free, and its link to the next free slot follows the usage count, hence + 2.
       // Slot 0 holds record 0, so the chain leads into a live record. Links are logical
       // addresses, three pages less than the file offset.
       tc::put_hilo32(b.file, b.slot(1) + 2,
                      static_cast<std::uint32_t>(b.slot(0) - 3 * 512));  // logical address
     },
     kNotRecordManagerFile, "no free slot"},
    {"6.x: free slots that point at each other", 6,
     [](Base& b) {
       // The chain runs from slot 1 to slot 4; sending slot 4 back to slot 1 closes the loop.
       tc::put_hilo32(b.file, b.slot(4) + 2, static_cast<std::uint32_t>(b.slot(1) - 3 * 512));
     },
     kNotRecordManagerFile, "loops"},
    // The 6.x page table.
    {"no page table on page 2", 6, [](Base& b) { set(b.file, 2 * 512, 'X'); },
     kNotRecordManagerFile, "is no page table"},
    {"an unknown page type", 6, [](Base& b) { set(b.file, b.entry(100) + 1, 'Z'); },
     kNotRecordManagerFile, "the unknown type 0x5A"},
    {"a logical page mapped past the end", 6,
     [](Base& b) { tc::put_page24(b.file, b.entry(b.logical(b.placed.first_data_page)), 5000, 1); },
     kNotRecordManagerFile, "past the end of the file"},
    {"two logical pages on one physical page", 6,
     [](Base& b) {
       // The ACS page already has a logical page of its own, so the data page's entry becomes the
       // second one to claim it.
       tc::put_page24(b.file, b.entry(b.logical(b.placed.first_data_page)), b.placed.first_acs_page,
                      1);
     },
     kNotRecordManagerFile, "are both mapped to physical page"},
    {"a data page with another page's tag", 6,
     [](Base& b) { set(b.file, b.placed.first_data_page * 512 + 2, 60); }, kNotRecordManagerFile,
     "does not carry its own tag"},
    {"a data page by the table only", 6,
     [](Base& b) { set(b.file, b.placed.first_data_page * 512 + 5, 0); }, kNotRecordManagerFile,
     "not by its header"},
    {"more logical pages than one page table holds", 6,
     [](Base& b) { tc::put_hilo32(b.file, 0x26, 200); }, kNotRecordManagerFile,
     "more than one page-table page holds"},
    // Tails.
    {"a tail past the end", 5, [](Base& b) { tc::put_page24(b.file, b.tail_pointer(1), 70000); },
     kNotRecordManagerFile, "past the end of the file"},
    {"a tail in a data page", 5,
     [](Base& b) { tc::put_page24(b.file, b.tail_pointer(1), b.placed.first_data_page); },
     kNotRecordManagerFile, "no variable-record page"},
    {"a tail's fragment not in use", 5,
     [](Base& b) {
       // A variable page keeps its fragment table at its end, growing downwards in two-byte steps:
       // fragment 0 at 510, fragment 1 at 508. The fragment number is the fourth byte of the tail
       // pointer, and 0xFFFF in the table marks a fragment as not in use.
       std::size_t page = b.pointer_page(b.tail_pointer(1));
       tc::put16(b.file,
                 page * 512 + 510 - 2 * static_cast<std::uint8_t>(b.file[b.tail_pointer(1) + 3]),
                 0xFFFF);
     },
     kNotRecordManagerFile, "the fragment is not in use"},
    {"a tail's fragment number past the slots", 5,
     [](Base& b) { set(b.file, b.tail_pointer(1) + 3, 200); }, kNotRecordManagerFile,
     "fragment slots"},
    {"a variable page claiming too many fragments", 5,
     [](Base& b) { tc::put16(b.file, b.pointer_page(b.tail_pointer(1)) * 512 + 10, 300); },
     kNotRecordManagerFile, "more than fit"},
    {"a fragment that runs into the slot table", 5,
     [](Base& b) {
       // Fragments have no length of their own: each ends where the next begins, and one entry
       // past the last gives the start of the free space. Moving that to 511 stretches the last
       // fragment over the table itself. Reading the count from byte 10 alone is enough, since a
       // 512-byte page cannot hold 256 entries.
       std::size_t page = b.pointer_page(b.tail_pointer(2)) * 512;
       std::size_t count = static_cast<std::uint8_t>(b.file[page + 10]);
       tc::put16(b.file, page + 510 - 2 * count, 0x1FF);  // the free space begins at 511
     },
     kNotRecordManagerFile, "runs past its page's data"},
    {"fragments out of order", 5,
     [](Base& b) {
       // Offset 11 is still within the fragment count at bytes 10 and 11 of the page, so the
       // fragment would begin ahead of the place where fragments can start.
       std::size_t page = b.pointer_page(b.tail_pointer(1)) * 512;
       std::size_t n = static_cast<std::uint8_t>(b.file[b.tail_pointer(1) + 3]);
       tc::put16(b.file, page + 510 - 2 * n, 11);
     },
     kNotRecordManagerFile, "do not lie in the order of their numbers"},
    {"a tail that loops", 5,
     [](Base& b) {
       // Record 2's tail: its first fragment's pointer names that fragment itself.
       std::size_t page = b.pointer_page(b.tail_pointer(2)) * 512;
       // A fragment that is continued begins with a four-byte pointer of the same form as the one
       // in the slot. Writing the slot's own pointer there makes the first fragment its own
       // successor. Record 1 would not do, as its tail is a single fragment.
       std::size_t n = static_cast<std::uint8_t>(b.file[b.tail_pointer(2) + 3]);
       // The offset is stored low byte first. Its top bit is a flag that the fragment begins with
       // a pointer, so it is masked off to get the place.
       std::size_t start = (static_cast<std::uint8_t>(b.file[page + 510 - 2 * n]) |
                            static_cast<std::uint8_t>(b.file[page + 511 - 2 * n]) << 8) &
                           0x7FFF;
       b.file.replace(page + start, 4, b.file.substr(b.tail_pointer(2), 4));
     },
     kNotRecordManagerFile, "loops"},
    {"a 6.x tail whose last fragment has no pointer", 6,
     [](Base& b) {
       // Record 1's tail is one fragment and so also its last. Clearing the top bit of its table
       // entry, in the high byte at 511 - 2 * n, says that it carries no pointer, which the reader
       // does not accept in a 6.x file.
       std::size_t page = b.pointer_page(b.tail_pointer(1)) * 512;
       std::size_t n = static_cast<std::uint8_t>(b.file[b.tail_pointer(1) + 3]);
       set(b.file, page + 511 - 2 * n, b.file[page + 511 - 2 * n] & 0x7F);
     },
     kNotRecordManagerFile, "how a 6.x tail ends is not known"},
};

TEST(ClassicDamage, EachDamagedFileIsRefusedWithItsStatusAndReason) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    Base b = base(d.version);
    {  // the file is sound before the damage
      // Read in full first, so that a refusal below can only come from the harm and not from the
      // writer.
      MemorySource source(reinterpret_cast<const std::uint8_t*>(b.file.data()), b.file.size());
      Faults faults;
      Reader reader(source, faults);
      ASSERT_TRUE(reader.open() && reader.records([](const Record&) { return true; }))
          << faults.first().text;
    }
    d.harm(b);
    // The source is made after the harm because it is given a bare pointer and a size, and a harm
    // may lengthen the string and move its bytes.
    MemorySource source(reinterpret_cast<const std::uint8_t*>(b.file.data()), b.file.size());
    Faults faults;
    Reader reader(source, faults);
    std::size_t given = 0;
    // The callback's result is true at every record, which asks for the next one. Some faults show
    // in open and others only in records, so the two together count as one reading.
    bool read = reader.open() && reader.records([&](const Record&) { return ++given > 0; });
    EXPECT_FALSE(read);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults.count(), 1u) << "the strict form stops at the first fault";
    EXPECT_EQ(faults.first().status, d.status) << faults.first().text;
    EXPECT_NE(faults.first().text.find(d.says), std::string::npos) << faults.first().text;
  }
}

TEST(ClassicDamage, TooLongARecordIsRefused) {
  tc::FileSpec s;
  s.page_size = 4096;
  s.record_length = 8;
  s.variable = true;
  // The record is 8 fixed bytes and a tail of 65528, 65536 in all: one byte more than the longest
  // that is accepted.
  s.records = {std::string(8 + 65528, 'x')};
  const std::string file = tc::write_classic(s);
  MemorySource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  Faults faults;
  Reader reader(source, faults);
  EXPECT_FALSE(reader.open() && reader.records([](const Record&) { return true; }));
  ASSERT_FALSE(faults.empty());
  EXPECT_NE(faults.first().text.find("longer than 65535 bytes"), std::string::npos);
}

// Check's form: every fault, the records that could be read given on the way.
TEST(ClassicDamage, ChecksFormReportsEveryFaultAndGoesOn) {
  // Three harms in separate places, so that none hides another: one is found by open, one while a
  // record is read and one when the records are counted up.
  Base b = base(6);
  tc::put_hilo32(b.file, 0x1A, 13);                  // one record too many counted
  tc::put_page24(b.file, b.tail_pointer(1), 70000);  // record 1's tail past the end
  tc::put16(b.file, b.key(1) + 0x16, 0);             // key 1 of length 0
  MemorySource source(reinterpret_cast<const std::uint8_t*>(b.file.data()), b.file.size());
  // The argument true chooses the form that goes on after a fault; the cases above leave it out
  // and stop at the first.
  Faults faults(true);
  Reader reader(source, faults);
  // open succeeds although key 1 is already faulty, since the records can be read without it.
  EXPECT_TRUE(reader.open());
  std::size_t given = 0;
  // False because there were faults, even though the callback got the readable records.
  EXPECT_FALSE(reader.records([&](const Record&) { return ++given > 0; }));
  EXPECT_EQ(given, 11u);  // all but the one whose tail cannot be read
  ASSERT_EQ(faults.count(), 3u);
  EXPECT_NE(faults.shown()[0].text.find("key 1 segment 1 has length 0"), std::string::npos);
  // Records are numbered from 1 in the text, so index 1 here is record 2. The blank after the
  // number keeps "record 20" from matching.
  EXPECT_NE(faults.shown()[1].text.find("record 2 "), std::string::npos);
  // The count comes last, as it can be compared only after the data pages have been gone through.
  EXPECT_NE(faults.shown()[2].text.find("counts 13 records"), std::string::npos);
}

}  // namespace
}  // namespace recman::classic

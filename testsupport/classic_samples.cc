// The samples of the format document.
#include "testsupport/classic_samples.h"

namespace testsupport::classic {
namespace {

// Bytes written at an offset, as a dump shows them.
void at(std::string& b, std::size_t offset, std::initializer_list<int> bytes) {
  for (int v : bytes) b[offset++] = static_cast<char>(v);
}

}  // namespace

std::array<std::uint8_t, 256> reverse_table() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
  return t;
}

std::vector<std::string> sample_a_records() {
  std::vector<std::string> out;
  for (int i = 0; i < 4; ++i) {
    std::string r(74, '\0');
    at(r, 0, {'A', '0' + i});
    r.replace(2, 32, std::string("SAME FOR EVERY RECORD") + std::string(11, ' '));  // key 0
    put16(r, 34, static_cast<std::uint32_t>(1000 * (i + 1)));                       // key 1
    std::string name = "name " + std::to_string(i);                                 // key 2
    r.replace(38, name.size(), name);
    put16(r, 70, static_cast<std::uint32_t>(i + 1));  // key 3, autoincrement
    out.push_back(r);
  }
  return out;
}

std::string sample_a() {
  std::string f(6 * 512, '\0');
  // Page 0, the control record.
  at(f, 0x04, {0x08, 0x00});
  at(f, 0x06, {0x00, 0x04});
  at(f, 0x08, {0x00, 0x02});  // page size 512
  at(f, 0x0C, {0xFF, 0xFF, 0xFF, 0xFF});
  at(f, 0x10, {0xFF, 0xFF, 0xFF, 0xFF});  // no deleted slot
  at(f, 0x14, {0x04, 0x00});              // 4 keys
  at(f, 0x16, {0x4A, 0x00});              // record length 74
  at(f, 0x18, {0x5A, 0x00});              // slot length 90 = 74 + 8 + 8
  at(f, 0x1A, {0x00, 0x00, 0x04, 0x00});  // 4 records
  at(f, 0x26, {0x00, 0x00, 0x06, 0x00});  // 6 pages
  // Key definitions from 0x110, 30 bytes each: root page, distinct values, attributes,
  // key length, entry length, entries per page (most, least), duplicates pair, position,
  // length, ACS page, extended type, null value.
  struct Def {
    int root, unique, attributes, length, pair, position, type;
  } defs[4] = {{1, 1, 0x0101, 32, 74, 2, 0},
               {2, 4, 0x0102, 4, 0, 34, 1},
               {3, 4, 0x0103, 32, 82, 38, 11},
               {4, 4, 0x0100, 4, 0, 70, 15}};
  for (int k = 0; k < 4; ++k) {
    std::size_t d = 0x110 + 30 * static_cast<std::size_t>(k);
    const Def& def = defs[k];
    at(f, d, {0x00, 0x00, def.root, 0x00});
    at(f, d + 0x04, {0x00, 0x00, def.unique, 0x00});
    put16(f, d + 0x08, static_cast<std::uint32_t>(def.attributes));
    put16(f, d + 0x0A, static_cast<std::uint32_t>(def.length));
    put16(f, d + 0x0C, static_cast<std::uint32_t>(def.length + 8));
    put16(f, d + 0x0E, static_cast<std::uint32_t>(496 / (def.length + 8)));
    put16(f, d + 0x10, static_cast<std::uint32_t>(248 / (def.length + 8)));
    put16(f, d + 0x12, static_cast<std::uint32_t>(def.pair));
    put16(f, d + 0x14, static_cast<std::uint32_t>(def.position));
    put16(f, d + 0x16, static_cast<std::uint32_t>(def.length));
    f[d + 0x1C] = static_cast<char>(def.type);
  }
  // Pages 1-4: the keys' index pages (own number, usage, 4 entries, no links).
  for (int n = 1; n <= 4; ++n) {
    std::size_t p = 512 * static_cast<std::size_t>(n);
    at(f, p, {0x00, 0x00, n, 0x00, 0x01, 0x00, 0x04, 0x00});
    at(f, p + 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  }
  // Page 5: the data page, usage 0x8007; 5 slots of 90 bytes from byte 6, the last never
  // used. Key 0 links all four records (0x0A06, 0x0A60, 0x0ABA, 0x0B14): the address
  // before, then the one after.
  std::size_t p = 5 * 512;
  at(f, p, {0x00, 0x00, 0x05, 0x00, 0x07, 0x80});
  const std::vector<std::string> records = sample_a_records();
  const int address[4][2] = {{0x0A06 >> 8, 0x06}, {0x0A, 0x60}, {0x0A, 0xBA}, {0x0B, 0x14}};
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t s = p + 6 + 90 * i;
    f.replace(s, 74, records[i]);
    if (i == 0)
      at(f, s + 74, {0xFF, 0xFF, 0xFF, 0xFF});
    else
      at(f, s + 74, {0x00, 0x00, address[i - 1][1], address[i - 1][0]});
    if (i == 3)
      at(f, s + 78, {0xFF, 0xFF, 0xFF, 0xFF});
    else
      at(f, s + 78, {0x00, 0x00, address[i + 1][1], address[i + 1][0]});
    at(f, s + 82, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // key 2: unique values
  }
  return f;
}

FileSpec sample_b_spec() {
  FileSpec s;
  s.version = 5;
  s.page_size = 512;
  s.record_length = 8;
  s.variable = true;
  s.usage5 = 0x0800;  // bytes 4-5: 00 08
  s.keys = {{{{0, 2, 0x0101, 14, 0, -1}}}, {{{2, 4, 0x0100, 1, 0, -1}}}};
  for (std::uint32_t i = 0; i < 1024; ++i) {
    std::string r(8, '\0');
    put16(r, 0, i % 64);
    put_le32(r, 2, i);
    at(r, 6, {'B', 'b'});
    for (std::uint32_t j = 0; j < i; ++j) r += static_cast<char>(1 + (i * 7 + j) % 251);
    s.records.push_back(r);
  }
  // The tail the document follows: 1,000 bytes in fragments of 148, 496 and 364 bytes
  // over pages 1107, 1106 and 1104.
  s.pinned_tails[1000] = {{1107, 148}, {1106, 496}, {1104, 364}};
  s.total_pages = 1156;
  return s;
}

std::string sample_b() {
  return write_classic(sample_b_spec());
}

std::string sample_c() {
  const std::size_t P = 4096;
  std::string f(10 * P, '\0');
  // Physical page 0: the current control record.
  at(f, 0x00, {'F', 'C', 0x00, 0x00});
  at(f, 0x04, {0x01, 0x00, 0x00, 0x00});  // usage count 1
  at(f, 0x08, {0x00, 0x10});              // page size 4096
  at(f, 0x0C, {0xFF, 0xFF, 0xFF, 0xFF});
  at(f, 0x10, {0xFF, 0xFF, 0xFF, 0xFF});  // not the free chain in 6.x
  at(f, 0x14, {0x03, 0x00});              // 3 keys
  at(f, 0x16, {0x80, 0x00});              // record length 128
  at(f, 0x18, {0x8E, 0x00});              // slot length 142 = 2 + 128 + 4 + 8
  at(f, 0x1A, {0x00, 0x00, 0x00, 0x00});  // no records
  at(f, 0x22, {0xFF, 0xFF});              // what a 5.x file would call the recovery mark
  at(f, 0x26, {0x00, 0x00, 0x07, 0x00});  // logical pages 0-6
  at(f, 0x38, {0xFF, 0xFF, 0xFF, 0xFF});
  f.replace(0x3C, 8, "UPPER   ");
  at(f, 0x76, {0x03, 0x04});   // the key count again; 4 segments
  at(f, 0x78, {0x10, 0x0F});   // the key attribute table at 0x0F10
  at(f, 0x106, {0x01, 0x00});  // variable-length records
  at(f, 0x0F10, {0x10, 0x01, 0x2E, 0x01, 0x6A, 0x01});
  // Key 0 at 0x110: autoincrement of 4 bytes at slot offset 4, index at logical page 3.
  at(f, 0x110, {0x00, 0x80, 0x03, 0x00});
  at(f, 0x110 + 0x08, {0x00, 0x01, 0x04, 0x00});
  at(f, 0x110 + 0x14, {0x04, 0x00, 0x04, 0x00, 0x80});
  f[0x110 + 0x1C] = 15;
  // Key 1 at 0x12E and 0x14C: an integer at 22, then a string of 6 at 26 through the ACS
  // on logical page 1 (the key's own: 0x0400).
  at(f, 0x12E, {0x00, 0x81, 0x04, 0x00});
  at(f, 0x12E + 0x08, {0x10, 0x01, 0x0A, 0x00});
  at(f, 0x12E + 0x14, {0x16, 0x00, 0x04, 0x00, 0x81});
  f[0x12E + 0x1C] = 1;
  at(f, 0x14C + 0x08, {0x20, 0x05});
  at(f, 0x14C + 0x14, {0x1A, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00});
  // Key 2 at 0x16A: a zstring of 20 at 32, duplicates (pair at 134), ACS on logical page 2.
  at(f, 0x16A, {0x00, 0x82, 0x05, 0x00});
  at(f, 0x16A + 0x08, {0x21, 0x05, 0x14, 0x00});
  at(f, 0x16A + 0x12, {0x86, 0x00, 0x20, 0x00, 0x14, 0x00, 0x82, 0x00, 0x02, 0x00});
  f[0x16A + 0x1C] = 11;
  // Physical page 1: the shadow copy, usage count 0, almost nothing.
  at(f, P, {'F', 'C', 0x00, 0x00});
  // Physical pages 2 and 3: the page table pair, usage counts 1 and 0. Logical page n at
  // 4 * (n + 1): high byte, type, low word of its physical page.
  for (std::size_t copy = 0; copy < 2; ++copy) {
    std::size_t t = (2 + copy) * P;
    at(f, t, {'P', 'P', 0x01, 0x00, copy == 0 ? 1 : 0, 0x00, 0x00, 0x00});
  }
  const int types[7] = {0, 'A', 'A', 0x80, 0x81, 0x82, 'D'};
  for (std::size_t n = 1; n < P / 4 - 1; ++n) {
    int type = n < 7 ? types[n] : 0;  // unused entries name pages past the end
    at(f, 2 * P + 4 * (n + 1),
       {0x00, type, static_cast<int>((n + 3) & 0xFF), static_cast<int>((n + 3) >> 8)});
  }
  // Physical 4-9 hold logical 1-6, each tagged with its own logical page.
  for (std::size_t n = 1; n <= 6; ++n)
    at(f, (n + 3) * P, {0x00, types[n], static_cast<int>(n), 0x00});
  const std::array<std::uint8_t, 256> tables[2] = {upper_case_table(), reverse_table()};
  const char* names[2] = {"UPPER   ", "REVERSE "};
  for (std::size_t a = 0; a < 2; ++a) {
    std::size_t p = (4 + a) * P;
    f[p + 6] = '\xAC';
    f.replace(p + 7, 8, names[a]);
    f.replace(p + 15, 256, std::string(tables[a].begin(), tables[a].end()));
  }
  for (std::size_t n = 3; n <= 5; ++n) at(f, (n + 3) * P + 4, {0x01, 0x00});
  // Logical page 6, the data page: usage 0x8000, 28 free slots of 142 bytes, each
  // naming the next (the first names 24,724 = 6 * 4096 + 148), the last none.
  std::size_t d = 9 * P;
  at(f, d + 4, {0x00, 0x80});
  for (std::size_t s = 0; s < 28; ++s) {
    std::size_t slot = d + 6 + 142 * s;
    if (s == 27) {
      at(f, slot + 2, {0xFF, 0xFF, 0xFF, 0xFF});
    } else {
      std::uint32_t next = 6 * 4096 + 6 + 142 * static_cast<std::uint32_t>(s + 1);
      put_hilo32(f, slot + 2, next);
    }
  }
  return f;
}

}  // namespace testsupport::classic

// stat, describe, dump, save and check of classic Btrieve files, through the classic
// reader: the file is only read.
#include <cerrno>
#include <cstring>
#include <set>

#include "recman/classic/fields.h"
#include "recman/classic/text.h"
#include "recman/own/keys.h"
#include "tools/classic_commands.h"
#include "tools/classic_file.h"
#include "tools/commands.h"
#include "tools/engine_file.h"
#include "tools/key_text.h"
#include "tools/output_file.h"
#include "tools/record_text.h"
#include "tools/sequential.h"

namespace recman_tools {

namespace classic = recman::classic;

namespace {

// The extended type number counts only when the extended bit is set; otherwise the binary bit
// alone decides between two names. Type 14 gives "unsigned binary", while 12, which has no name in
// the table, and 20, which is past its end, give "type 12" and "type 20".
std::string type_name(const classic::Segment& g) {
  if (!(g.attributes & classic::kAttrExtended))
    return (g.attributes & classic::kAttrBinary) ? "binary" : "string";
  static const char* const kNames[16] = {"string",  "integer", "float",           "date",
                                         "time",    "decimal", "money",           "logical",
                                         "numeric", "bfloat",  "lstring",         "zstring",
                                         nullptr,   nullptr,   "unsigned binary", "autoincrement"};
  // The bound is tested before the table is indexed, since the number comes from the file and may
  // be 16 or more.
  const char* name = g.extended_type < 16 ? kNames[g.extended_type] : nullptr;
  return name ? name : "type " + std::to_string(g.extended_type);
}

// Words come out in the order of the table, not of the bits. Bits without an entry are passed
// over: 0x0103 gives "duplicates,modifiable", and 0x0100 alone gives "-", though classic_stat
// prints the full hex value beside it.
std::string attribute_words(std::uint16_t a) {
  static constexpr struct {
    std::uint16_t bit;
    const char* word;
  } kWords[] = {{0x0001, "duplicates"}, {0x0002, "modifiable"}, {0x0010, "segmented"},
                {0x0020, "alternate"},  {0x0040, "descending"}, {0x0008, "null"},
                {0x0200, "null-any"},   {0x0400, "own-acs"},    {0x0080, "0x0080"}};
  std::string out;
  for (const auto& w : kWords) {
    if (!(a & w.bit)) continue;
    if (!out.empty()) out += ",";
    // 0x0400 is given its word only together with 0x0020; alone it is shown as a bare number.
    out += (w.bit == 0x0400 && !(a & 0x0020)) ? "0x0400" : w.word;
  }
  return out.empty() ? "-" : out;
}

// A classic segment as the key texts of dump take it.
SegmentStat segment_stat(const classic::Segment& g) {
  SegmentStat s;
  // A classic segment counts its position from 0 and SegmentStat from 1, so offset 38 becomes
  // position 39.
  s.position = static_cast<std::uint16_t>(g.position + 1);
  s.length = g.length;
  s.flags = g.attributes;
  s.extended_type = g.extended_type;
  s.null_value = g.null_value;
  return s;
}

}  // namespace

// Prints what the control record and key definitions say without walking the data pages. The
// record count is therefore the file's own claim, which classic_check is the one to test.
bool classic_stat(const std::string& file, std::FILE* out, std::string& error) {
  ClassicFile f;
  if (!f.open(file, error)) return false;
  const classic::Control& c = f.reader->control();
  std::fprintf(out, "File %s: %s\n", file.c_str(), f.kind().c_str());
  // The usage count and the page table are asked for only in a 6.x file; other versions get their
  // version code instead.
  if (c.version == classic::Version::k6)
    std::fprintf(out,
                 "  page size %u, %llu pages (%u logical pages in use), control record on page %u "
                 "(usage count %u), page table on page %u\n",
                 c.page_size, static_cast<unsigned long long>(c.file_pages), c.page_count,
                 c.copy_page, c.usage_count, f.reader->page_table().copy_page);
  else
    std::fprintf(out, "  page size %u, %llu pages, version code %u\n", c.page_size,
                 static_cast<unsigned long long>(c.file_pages), c.version_code);
  std::fprintf(out,
               "  record length %u, slot length %u, %u keys, %u records (as the control record "
               "counts them)\n",
               c.record_length, c.slot_length, c.key_count, c.record_count);
  std::fprintf(out, "  variable length %s (file flags 0x%04x)\n", c.variable ? "yes" : "no",
               c.file_flags);
  std::fputs(
      "Key Segment Position Length Type            Null ACS          Unique values Attributes\n",
      out);
  // One row per segment. The count of unique values belongs to the whole key, so a key of several
  // segments repeats it on each of its rows.
  for (std::size_t k = 0; k < f.reader->keys().size(); ++k) {
    const classic::Key& key = f.reader->keys()[k];
    for (std::size_t s = 0; s < key.segments.size(); ++s) {
      const classic::Segment& g = key.segments[s];
      std::string null_value = "-";
      // 0x0208 is 0x0008 and 0x0200 together, the two null attributes. With neither set the null
      // value has no use, and "-" is shown.
      if (g.attributes & 0x0208) null_value = classic::hex(g.null_value, 2);
      std::string acs = "-";
      // A negative index means that the segment has no ACS. The name is the eight bytes after the
      // first one, taken by length because no terminator is relied on.
      if (g.acs >= 0) {
        const auto& bytes = f.reader->acs()[static_cast<std::size_t>(g.acs)].bytes;
        acs = std::string(reinterpret_cast<const char*>(bytes.data() + 1), 8);
      }
      std::fprintf(out, "%3zu %7zu %8u %6u %-15s %-4s %-12s %13u 0x%04x %s\n", k, s + 1,
                   g.position + 1u, g.length, type_name(g).c_str(), null_value.c_str(), acs.c_str(),
                   key.unique_values, g.attributes, attribute_words(g.attributes).c_str());
    }
  }
  return true;
}

// The description is not written from the classic keys directly: the layout's create data, the
// same bytes that convert creates its file from, is parsed as Stat data and printed by the common
// routine. The two commands cannot drift apart as long as both go through classic_layout.
bool classic_describe(const std::string& file, const std::string& acs_dir, std::FILE* out,
                      std::FILE* err, std::string& error) {
  ClassicFile f;
  if (!f.open(file, error)) return false;
  ClassicLayout layout = classic_layout(*f.reader);
  if (!layout.refusals.empty()) {
    error = file + ": a " + f.kind() + " that recman's layout cannot take as it is:";
    for (const std::string& line : layout.refusals) error += "\n  " + line;
    return false;
  }
  // Notes go to err so that out holds nothing but the description and can be redirected into a
  // file for create.
  for (const std::string& note : layout.notes)
    std::fprintf(err, "recman: note: %s: %s\n", file.c_str(), note.c_str());
  FileStat s;
  parse_stat_data(layout.create_data.data(), layout.create_data.size(), s);
  return print_description(file, s, acs_dir, out, err, error);
}

// A negative key means physical order. read_in_order gathers all the records before the first is
// printed, so memory use grows with the file.
bool classic_dump(const std::string& file, int key, std::FILE* out, std::string& error) {
  ClassicFile f;
  if (!f.open(file, error)) return false;
  ClassicLayout layout = classic_layout(*f.reader);
  ClassicRecords records;
  if (!read_in_order(f, layout, key, records, error)) return false;
  if (records.records.empty()) {
    std::fprintf(out, "%s: no records%s\n", file.c_str(),
                 key < 0 ? "" : (" on key " + std::to_string(key)).c_str());
    return true;
  }
  // n counts records in the order they are dumped, while r.number is the place in the file; in key
  // order the two usually differ.
  long n = 0;
  for (const ClassicRecord& r : records.records) {
    const std::uint8_t* data = records.data(r);
    std::fprintf(out, "Record %ld, physical record %llu (page %llu slot %u), length %zu\n", ++n,
                 static_cast<unsigned long long>(r.number), static_cast<unsigned long long>(r.page),
                 r.slot, r.size);
    // Every key of the record is shown, not just the one that sets the order. The data pointer is
    // moved by the position counted from 0, so segment_text starts at the segment's own first
    // byte.
    for (std::size_t k = 0; k < f.reader->keys().size(); ++k) {
      std::fprintf(out, "  key %zu:", k);
      for (const classic::Segment& g : f.reader->keys()[k].segments)
        std::fprintf(out, " %s", segment_text(segment_stat(g), data + g.position).c_str());
      std::fputc('\n', out);
    }
    hex_lines(out, data, r.size);
  }
  return true;
}

bool classic_save(const std::string& file, const std::string& output, int key, std::FILE* out,
                  std::string& error) {
  // The source is opened before the output, so a classic file that cannot be read never leads to
  // an output being started.
  ClassicFile f;
  if (!f.open(file, error)) return false;
  OutputFile seq;
  if (!seq.open(output, error)) return false;
  long saved = 0;
  // Tells the two kinds of failure apart. A failed write also stops the reader, so a false result
  // from records() is reported as a read fault only while written is still true.
  bool written = true;
  auto save = [&](const std::uint8_t* data, std::size_t size) {
    written = written && write_record(seq.stream(), data, size);
    ++saved;
    return written;
  };
  if (key < 0) {
    // Physical order straight from the reader: nothing held but one record.
    if (!f.reader->records([&](const classic::Record& r) { return save(r.data, r.size); }) &&
        written) {
      error = f.fault_message("Read");
      return false;
    }
  } else {
    // Key order needs the whole set of records before the first can be written, unlike the
    // physical branch.
    ClassicRecords records;
    if (!read_in_order(f, classic_layout(*f.reader), key, records, error)) return false;
    for (const ClassicRecord& r : records.records)
      if (!save(records.data(r), r.size)) break;
  }
  // The end of the sequential file is written only if every record was. errno is read straight
  // after the failure, before another call can change it.
  if (!written || !write_end(seq.stream())) {
    error = output + ": " + std::strerror(errno);
    return false;
  }
  // The output counts as made only here: each earlier failure returns without a commit.
  if (!seq.commit(error)) return false;
  std::fprintf(out, "%ld record%s saved from %s into %s\n", saved, saved == 1 ? "" : "s",
               file.c_str(), output.c_str());
  return true;
}

// Opened with true so that faults are gathered instead of ending at the first. Faults found on
// opening, during the walk and in the comparison of distinct values end up in one list.
bool classic_check(const std::string& file, std::FILE* out, std::string& error) {
  ClassicFile f(true);
  if (!f.open(file, error)) return false;
  // The distinct values of each key, to hold against what its definition counts: a key
  // read at another place or of another type than the file's engine used shows here.
  ClassicLayout layout = classic_layout(*f.reader);
  // Values can be cut out and encoded only with key definitions that hold together and that the
  // layout accepts. Otherwise values stays empty, and both loops over it do nothing.
  const bool count_values = f.reader->keys_sound() && layout.refusals.empty();
  std::vector<std::set<std::string>> values(count_values ? layout.spec.keys.size() : 0);
  // The walk is made even when no values are collected, because the record count printed below
  // comes from it.
  if (f.faults.empty() || f.faults.keep_going()) {
    f.reader->records([&](const classic::Record& r) {
      for (std::size_t k = 0; k < values.size(); ++k) {
        const recman::Key& key = layout.spec.keys[k];
        std::string v = recman::key_value(key, r.data);
        const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
        // A set keeps each encoded value once, so records with keys 1, 2 and 1 count as 2 distinct
        // values. The sets hold every distinct value of the file in memory.
        if (!recman::key_is_null(key, p)) values[k].insert(recman::encode_key(layout.spec, key, p));
      }
      return true;
    });
  }
  // The same index is used for the layout's keys and the reader's, so classic_layout has to keep
  // the keys in the file's order.
  for (std::size_t k = 0; k < values.size(); ++k) {
    const classic::Key& key = f.reader->keys()[k];
    // Whether a classic engine counts null values is not known: such keys are left alone.
    if (key.attributes() & (classic::kAttrNullAll | classic::kAttrNullAny)) continue;
    if (values[k].size() != key.unique_values)
      f.faults.add(recman::kNotRecordManagerFile,
                   "key " + std::to_string(k) + ": its definition counts " +
                       std::to_string(key.unique_values) + " distinct values, the records hold " +
                       std::to_string(values[k].size()));
  }
  const auto& w = f.reader->walk();
  std::fprintf(out, "%s: %s, %llu record%s, %zu key%s, ", file.c_str(), f.kind().c_str(),
               static_cast<unsigned long long>(w.records), w.records == 1 ? "" : "s",
               static_cast<std::size_t>(f.reader->control().key_count),
               f.reader->control().key_count == 1 ? "" : "s");
  // Tested only after the comparison above, which may have added the first fault of a file that
  // was otherwise in order.
  if (f.faults.empty()) {
    std::fputs("no faults\n", out);
    return true;
  }
  std::fputs("faults:\n", out);
  for (const classic::Fault& fault : f.faults.shown())
    std::fprintf(out, "  %s\n", fault.text.c_str());
  // shown() may hold fewer faults than count(); with 25 found and 20 shown the last line would
  // read "and 5 more".
  if (f.faults.count() > f.faults.shown().size())
    std::fprintf(out, "  and %zu more\n", f.faults.count() - f.faults.shown().size());
  // The details have gone to out, so error carries one line, and false makes the command fail
  // although it completed its report.
  error = file + ": damaged or not readable as it is";
  return false;
}

}  // namespace recman_tools

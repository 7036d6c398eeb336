// recman stat and recman dump: a file's specifications and its records as text.
#include <cctype>
#include <cstdio>

#include "tools/bytes.h"
#include "tools/classic_commands.h"
#include "tools/classic_file.h"
#include "tools/commands.h"
#include "tools/engine_file.h"
#include "tools/key_text.h"
#include "tools/named_file.h"
#include "tools/record_text.h"

namespace recman_tools {
namespace {

// Prints what a file is and what it holds: stat_command writes its Stat data as a table with a row
// for each key segment, and dump_command writes each record with its position, key values and
// bytes. Both pass a classic file on to its own reader. Otherwise they start with open_and_stat,
// which leaves the file open only when it succeeds, so from then on the command has to close it.
// The flags are tested here as plain bit values.
const char* yes(bool b) {
  return b ? "yes" : "no";
}

// extended_type counts only when flag 0x100 is set; without it, flag 0x004 tells binary from
// string. A code not listed is shown by its number, as in "type 9".
std::string type_name(const SegmentStat& s) {
  if (!(s.flags & 0x100)) return (s.flags & 0x004) ? "binary" : "string";
  switch (s.extended_type) {
    case 0:
      return "string";
    case 1:
      return "integer";
    case 2:
      return "float";
    case 3:
      return "date";
    case 4:
      return "time";
    case 10:
      return "lstring";
    case 11:
      return "zstring";
    case 14:
      return "unsigned binary";
    case 15:
      return "autoincrement";
    default:
      return "type " + std::to_string(s.extended_type);
  }
}

// The words come in the order of the table: 0x013 gives "duplicates,modifiable,segmented". The
// type bits 0x004 and 0x100 have no word here, as type_name accounts for them, and a segment with
// none of the listed bits gives "-".
std::string flag_words(std::uint16_t flags) {
  static constexpr struct {
    std::uint16_t bit;
    const char* word;
  } kWords[] = {{0x001, "duplicates"}, {0x002, "modifiable"},      {0x010, "segmented"},
                {0x020, "alternate"},  {0x040, "descending"},      {0x008, "null"},
                {0x200, "null-any"},   {0x400, "case-insensitive"}};
  std::string out;
  for (const auto& w : kWords) {
    if (!(flags & w.bit)) continue;
    if (!out.empty()) out += ",";
    out += w.word;
  }
  return out.empty() ? "-" : out;
}

bool open_and_stat(recman::Engine& engine, EngineFile& f, const std::string& file, FileStat& stat,
                   std::string& error) {
  if (!open_file(f, engine, file, recman::kOpenReadOnly, error)) return false;
  if (stat_file(f, stat, error)) return true;
  // The close error is dropped so that error keeps the reason the Stat call failed.
  std::string close_error;
  close_file(f, close_error);
  return false;
}

}  // namespace

// 16,384: a count with its thousands apart, as a person reads it.
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, counting that one, are a multiple of
    // three. In 16384 that is at i = 2, giving 16,384. The i > 0 test keeps 123456 from starting
    // with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Rows of 16 bytes as hex and text, up to the row that holds the last byte that is not
// zero; the zero bytes after that row are one line, so that a message record's empty
// text area does not fill a screen.
void hex_lines(std::FILE* out, const std::uint8_t* bytes, std::size_t length) {
  std::size_t used = length;
  while (used > 0 && bytes[used - 1] == 0) --used;
  // Rounds up to whole rows, but not past the record's end: with 20 bytes used, shown is 32, or 25
  // if the record has only 25. A record of nothing but zeros gives 0, so it has no rows, only the
  // closing line.
  std::size_t shown = (used + 15) / 16 * 16;
  if (shown > length) shown = length;
  for (std::size_t at = 0; at < shown; at += 16) {
    std::fprintf(out, "  %04zx ", at);
    for (std::size_t i = at; i < at + 16; ++i) {
      if (i % 8 == 0) std::fputc(' ', out);
      // A short last row is filled with blanks so that its text column lines up with the rows
      // above.
      if (i < shown)
        std::fprintf(out, "%02x ", bytes[i]);
      else
        std::fputs("   ", out);
    }
    std::fputs(" |", out);
    for (std::size_t i = at; i < at + 16 && i < shown; ++i)
      std::fputc(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.', out);
    std::fputs("|\n", out);
  }
  // Zeros inside the last row shown are not counted again. For 100 bytes with 20 used, 32 are
  // shown and the line reports 68 zero bytes from offset 0020.
  std::size_t zeros = length - shown;
  if (zeros > 0)
    std::fprintf(out, "  %04zx  \u2026 %s zero byte%s\n", shown, grouped(zeros).c_str(),
                 zeros == 1 ? "" : "s");
}

bool stat_command(const std::string& file, std::FILE* out, std::string& error) {
  if (read_as_classic(file)) return classic_stat(file, out, error);
  recman::Engine engine;
  EngineFile f;
  FileStat s;
  if (!open_and_stat(engine, f, file, s, error)) return false;
  std::fprintf(out, "File %s%s\n", file.c_str(), layout_words(file).c_str());
  std::fprintf(out, "  record length %u, page size %u, %u keys, %u records, %u unused pages\n",
               s.record_length, s.page_size, s.key_count, s.records, s.unused_pages);
  std::fprintf(out, "  variable length %s, blank truncation %s, compression %s",
               yes(s.file_flags & 0x0001), yes(s.file_flags & 0x0002), yes(s.file_flags & 0x0008));
  if (s.file_flags & 0x0010) std::fputs(", key-only", out);
  std::fprintf(out, " (flags 0x%04x)\n", s.file_flags);
  std::fputs("Key Segment Position Length Type            Null ACS          Unique values Flags\n",
             out);
  int key = 0, segment = 1;
  for (const SegmentStat& g : s.segments) {
    std::string null_value = "-";
    // 0x208 joins the two null flags, 0x008 and 0x200; the null value is shown if either is set.
    if (g.flags & 0x208) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", g.null_value);
      null_value = hex;
    }
    // The ACS a segment collates by: its number and the name the sequence carries.
    std::string acs = "-";
    if (int i = s.acs_index(g); i >= 0) {
      char text[16];
      // The name starts after the sequence's first byte and has no terminator of its own, so %.8s
      // must limit it to eight characters.
      std::snprintf(text, sizeof text, "%u %.8s", g.acs_number,
                    reinterpret_cast<const char*>(s.acs[static_cast<std::size_t>(i)].data() + 1));
      acs = text;
    }
    std::fprintf(out, "%3d %7d %8u %6u %-15s %-4s %-12s %13u %s\n", key, segment, g.position,
                 g.length, type_name(g).c_str(), null_value.c_str(), acs.c_str(), g.unique_values,
                 flag_words(g.flags).c_str());
    // A segmented flag means that another segment of the same key follows. Without it the next row
    // starts a new key at segment 1.
    if (g.flags & 0x010) {
      ++segment;
    } else {
      ++key;
      segment = 1;
    }
  }
  return close_file(f, error);
}

bool dump_command(const std::string& file, int key, std::FILE* out, std::string& error) {
  if (read_as_classic(file)) return classic_dump(file, key, out, error);
  recman::Engine engine;
  EngineFile f;
  FileStat s;
  if (!open_and_stat(engine, f, file, s, error)) return false;
  std::vector<std::uint8_t> record(kMaxRecord);
  std::uint8_t key_area[kKeyArea] = {};
  const bool physical = key < 0;
  int op = physical ? recman::kStepFirst : recman::kGetFirst;
  const char* op_name = physical ? "Step First" : "Get First";
  const auto key_number = static_cast<std::int8_t>(physical ? 0 : key);
  bool ok = true;
  for (long n = 1;; ++n) {
    // The engine overwrites length with the size of the record, so the full room has to be given
    // again before each read.
    std::uint16_t length = kMaxRecord;
    std::int16_t status =
        engine.call(op, f.position, record.data(), &length, key_area, key_number, kKeyArea);
    // From the second round on, the end of the file just ends the dump. On the first it means that
    // there are no records, which is reported on out and still counts as success.
    if (status == recman::kEndOfFile && n > 1) break;
    if (status == recman::kEndOfFile) {
      if (physical)
        std::fprintf(out, "%s: no records\n", file.c_str());
      else
        std::fprintf(out, "%s: no records on key %d\n", file.c_str(), key);
      break;
    }
    if (status != recman::kSuccess) {
      error = status_message(file, op_name, status);
      ok = false;
      break;
    }
    // The position gets its own buffer and length so that the record and its length, both printed
    // below, stay intact. The call has to come before the next read, which moves on to another
    // record.
    std::uint8_t where[4] = {};
    std::uint16_t where_length = sizeof where;
    status = engine.call(recman::kGetPosition, f.position, where, &where_length, key_area,
                         key_number, kKeyArea);
    if (status != recman::kSuccess) {
      error = status_message(file, "Get Position", status);
      ok = false;
      break;
    }
    std::fprintf(out, "Record %ld, position %u, length %u\n", n, get32(where), length);
    for (int k = 0; k < s.key_count; ++k) {
      std::fprintf(out, "  key %d:", k);
      for (std::size_t i : s.key_segments(k)) {
        // Positions count from 1, so 0 is ruled out before 1 is subtracted. A segment at position
        // 5 of length 4 ends at byte 8: a 7-byte record shows "-" for it, and an 8-byte record
        // shows its value.
        const SegmentStat& g = s.segments[i];
        // A segment that lies past the end of a short record has no value in it.
        if (g.position == 0 || g.position - 1u + g.length > length) {
          std::fputs(" -", out);
          continue;
        }
        std::fprintf(out, " %s", segment_text(g, record.data() + g.position - 1u).c_str());
      }
      std::fputc('\n', out);
    }
    hex_lines(out, record.data(), length);
    op = physical ? recman::kStepNext : recman::kGetNext;
    op_name = physical ? "Step Next" : "Get Next";
  }
  std::string close_error;
  // The file is closed after a failed read too, but a close error does not replace the message of
  // that failure.
  if (!close_file(f, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  return ok;
}

}  // namespace recman_tools

// recman describe: the description file that `recman create` takes to make a file laid out
// as this one, from its Stat data.
#include <cctype>
#include <cstdio>

#include "tools/classic_commands.h"
#include "tools/classic_file.h"
#include "tools/commands.h"
#include "tools/engine_file.h"
#include "tools/named_file.h"
#include "tools/output_file.h"

namespace recman_tools {
namespace {

// Turns a file's Stat data into description text: one line for the file, then one for each key
// segment. describe_command opens the file, takes its Stat data and closes it again before
// print_description writes anything. The names of the alternate collating sequences are settled
// first, because the segment lines refer to them by index. What the description cannot express is
// reported through Notes on err, so out carries nothing but the description.
const char* yn(bool b) {
  return b ? "y" : "n";
}

// Returns nullptr for a type that has no keyword. The caller must test for that before using the
// word; it leaves the type out and adds a note.
const char* type_word(std::uint8_t type) {
  switch (type) {
    case recman::kString:
      return "string";
    case recman::kInteger:
      return "integer";
    case recman::kFloat:
      return "float";
    case recman::kDate:
      return "date";
    case recman::kTime:
      return "time";
    case recman::kLString:
      return "lstring";
    case recman::kZString:
      return "zstring";
    case recman::kUnsignedBinary:
      return "unsigned binary";
    case recman::kAutoIncrement:
      return "autoincrement";
  }
  return nullptr;
}

// The file name for an ACS: its 8-byte name without trailing blanks, letters, digits,
// '-' and '_' kept and anything else as '_', then ".alt"; "acsN.alt" for a blank name.
std::string acs_file_name(const std::vector<std::uint8_t>& acs, std::size_t index) {
  // The name is in bytes 1 to 8, after the leading byte, so acs must hold at least 9 bytes.
  std::string raw(acs.begin() + 1, acs.begin() + 9);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.pop_back();
  std::string name;
  for (char ch : raw) {
    // isalnum is undefined for negative values, which a signed char gives for bytes above 0x7F.
    // Replacing other characters also keeps a '/' in the name from acting as a directory: "A/B"
    // becomes "A_B.alt".
    unsigned char c = static_cast<unsigned char>(ch);
    name += std::isalnum(c) || c == '-' || c == '_' ? ch : '_';
  }
  if (name.empty()) name = "acs" + std::to_string(index);
  return name + ".alt";
}

// Holds a reference to the file name, so a Notes must not outlive the string it was made with.
struct Notes {
  std::FILE* err;
  const std::string& file;
  void add(const std::string& text) {
    std::fprintf(err, "recman: note: %s: %s\n", file.c_str(), text.c_str());
  }
};

}  // namespace

bool describe_command(const std::string& file, const std::string& acs_dir, std::FILE* out,
                      std::FILE* err, std::string& error) {
  if (read_as_classic(file)) return classic_describe(file, acs_dir, out, err, error);
  recman::Engine engine;
  EngineFile f;
  FileStat s;
  bool ok = open_file(f, engine, file, recman::kOpenReadOnly, error) && stat_file(f, s, error);
  std::string close_error;
  if (!close_file(f, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (!ok) return false;
  return print_description(file, s, acs_dir, out, err, error);
}

// Needs only the FileStat, not an open file. acs_names stays parallel to s.acs, one name for each
// sequence in the same order, which the lookup by acs_index below relies on.
bool print_description(const std::string& file, const FileStat& s, const std::string& acs_dir,
                       std::FILE* out, std::FILE* err, std::string& error) {
  Notes notes{err, file};

  // The ACS files the description names, written first so that a failure prints nothing.
  std::vector<std::string> acs_names;
  for (std::size_t i = 0; i < s.acs.size(); ++i) {
    std::string name = acs_file_name(s.acs[i], i);
    // Earlier names may already carry a directory or a number in front, so only their ends are
    // compared. Two sequences called UPPER become UPPER.alt and 1-UPPER.alt; without this the
    // second would be written over the first.
    for (const std::string& earlier : acs_names)  // two sequences of one name
      if (earlier.ends_with(name)) name = std::to_string(i) + "-" + name;
    if (acs_dir.empty()) {
      notes.add("the description names the ACS file " + name + "; --acs DIR writes it");
    } else {
      name = acs_dir + "/" + name;
      OutputFile acs_out;
      if (!acs_out.open(name, error)) return false;
      std::fwrite(s.acs[i].data(), 1, s.acs[i].size(), acs_out.stream());
      if (!acs_out.commit(error)) return false;
      notes.add("ACS written to " + name);
    }
    acs_names.push_back(name);
  }

  std::uint16_t known_flags =
      recman::kVariableLength | recman::kBlankTruncation | recman::kCompression;
  // Only the bits outside the three keywords are left here, so the note shows just what the
  // description loses.
  if (s.file_flags & ~known_flags) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", s.file_flags & ~known_flags);
    notes.add(std::string("file flags ") + hex + " have no keyword and are left out");
  }
  std::fprintf(out, "record=%u variable=%s truncate=%s compress=%s key=%u page=%u\n",
               s.record_length, yn(s.variable()), yn(s.file_flags & recman::kBlankTruncation),
               yn(s.file_flags & recman::kCompression), s.key_count, s.page_size);
  int key = 0;
  for (const SegmentStat& g : s.segments) {
    std::string line = "position=" + std::to_string(g.position) +
                       " length=" + std::to_string(g.length) +
                       " duplicates=" + yn(g.flags & recman::kDuplicates) +
                       " modifiable=" + yn(g.flags & recman::kModifiable);
    // The extended type decides when its flag is set, and the binary flag is looked at only
    // without it. A plain string segment has neither and gets no type keyword.
    if (g.flags & recman::kExtendedType) {
      const char* word = type_word(g.extended_type);
      if (word)
        line += std::string(" type=") + word;
      else
        notes.add("key " + std::to_string(key) + " has type " + std::to_string(g.extended_type) +
                  ", which no description names; left out");
    } else if (g.flags & recman::kBinary) {
      line += " type=unsigned binary";
      notes.add("key " + std::to_string(key) +
                " is binary without an extended type; described as unsigned binary");
    }
    line += std::string(" descending=") + yn(g.flags & recman::kDescending);
    line += std::string(" caseinsensitive=") + yn(g.flags & recman::kCaseInsensitive);
    int acs = s.acs_index(g);
    line += std::string(" alternate=") + yn(acs >= 0);
    // A negative index means that the segment uses no alternate sequence, so it must not reach
    // acs_names.
    if (acs >= 0) line += " name=" + acs_names[static_cast<std::size_t>(acs)];
    // Either null flag gives null=y. The description has no word for null-any, so that difference
    // goes into a note.
    bool null = g.flags & (recman::kNullAll | recman::kNullAny);
    line += std::string(" null=") + yn(null);
    if (null) {
      char value[8];
      std::snprintf(value, sizeof value, "0x%02x", g.null_value);
      line += std::string(" value=") + value;
      if (g.flags & recman::kNullAny)
        notes.add("key " + std::to_string(key) +
                  " is null when any segment is; described as null when all are");
    }
    bool segmented = g.flags & recman::kSegmented;
    line += std::string(" segment=") + yn(segmented);
    std::fprintf(out, "%s\n", line.c_str());
    // The segmented flag is set on every segment of a key but its last, so the key number moves on
    // only at a segment without it. Two segments of key 0 followed by a single one are counted as
    // 0, 0 and 1.
    if (!segmented) ++key;
  }
  return true;
}

}  // namespace recman_tools

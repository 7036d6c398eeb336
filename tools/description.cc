// Parser of description files and the Create data block built from them.
#include "tools/description.h"

#include <array>
#include <cctype>
#include <optional>

#include "tools/bytes.h"

namespace recman_tools {
namespace {

// The value keeps its case, since it may be a file name; the functions that read answers, types
// and hexadecimal fold it themselves.
struct Token {
  std::string keyword;  // folded to lower case
  std::string value;
  int line;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 may have.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text in double quotes, for messages. (Built by appending: GCC 12 warns falsely of
// overlapping copies in "..." + std::string.)
std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text);
  out += '"';
  return out;
}

// Carriage return counts as blank, so lines ending in CR LF need no other care.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Splits the text into keyword=value elements. A word without '=' is allowed only as the
// second word of "type=unsigned binary".
bool tokenize(std::string_view text, std::vector<Token>& tokens, DescriptionError& error) {
  // Lines are counted only while skipping blanks. That is enough, because a word ends at a newline
  // and so never holds one.
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_blank(text[i])) {
      if (text[i] == '\n') ++line;
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    std::string_view word = text.substr(start, i - start);
    // The first '=' divides the word; later ones stay in the value, so name=a=b gives the value
    // a=b.
    std::size_t eq = word.find('=');
    if (eq == std::string_view::npos) {
      // The word joins the token before it only when that value is exactly unsigned in any case.
      // After type=uns it is refused, and so is a second binary, because the value is then already
      // "unsigned binary". The two words may stand on different lines.
      if (!tokens.empty() && tokens.back().keyword == "type" &&
          lower(tokens.back().value) == "unsigned" && lower(word) == "binary") {
        tokens.back().value += " binary";
        continue;
      }
      error = {line, quoted(word) + " is not a keyword=value element"};
      return false;
    }
    if (eq == 0) {
      error = {line, quoted(word) + " has no keyword"};
      return false;
    }
    // An empty value passes here; number, yes_no, hex_byte, type_code and the branch for name=
    // each refuse it later.
    tokens.push_back({lower(word.substr(0, eq)), std::string(word.substr(eq + 1)), line});
  }
  return true;
}

// Five digits are the most that 65535 needs, and the limit keeps the sum far from overflow. So
// 70000 is read in full and refused by the range check, while 000008 is refused for its length.
// Signs and blanks are not digits and fail too.
std::optional<std::uint16_t> number(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// An empty result means neither answer, so the caller can tell a bad word from a no.
std::optional<bool> yes_no(const std::string& text) {
  std::string v = lower(text);
  if (v == "y" || v == "yes") return true;
  if (v == "n" || v == "no") return false;
  return std::nullopt;
}

// The null value is given in hexadecimal, one byte.
std::optional<std::uint8_t> hex_byte(const std::string& text) {
  // The prefix is optional: 20 and 0x20 both give 32. A bare 0x leaves nothing and is refused.
  std::string v = lower(text);
  if (v.starts_with("0x")) v = v.substr(2);
  if (v.empty() || v.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (char c : v) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // The text is already in lower case, so a letter can only be a to f here: ff gives 15 * 16 +
    // 15 = 255.
    value = value * 16 + static_cast<unsigned>(
                             std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
  }
  return static_cast<std::uint8_t>(value);
}

struct TypeName {
  const char* name;
  std::uint8_t code;
};
// The names must be in lower case and differ within their first three letters, since type_code
// takes the first name that begins with the text.
constexpr std::array<TypeName, 9> kTypes = {{{"string", 0},
                                             {"integer", 1},
                                             {"float", 2},
                                             {"date", 3},
                                             {"time", 4},
                                             {"lstring", 10},
                                             {"zstring", 11},
                                             {"unsigned binary", 14},
                                             {"autoincrement", 15}}};

// A type is its name or any beginning of it of at least three letters.
std::optional<std::uint8_t> type_code(const std::string& text) {
  // Here int gives 1, in is too short, and integers matches nothing because it is longer than the
  // name. The word unsigned alone is a beginning of "unsigned binary" and gives 14.
  std::string v = lower(text);
  if (v.size() < 3) return std::nullopt;
  for (const TypeName& t : kTypes) {
    if (std::string_view(t.name).starts_with(v)) return t.code;
  }
  return std::nullopt;
}

// A keyword added here needs its own branch in file_element, whose last line takes whatever is
// left as compress=.
constexpr std::array<const char*, 6> kFileKeywords = {"record",   "variable", "truncate",
                                                      "compress", "key",      "page"};
// The same holds for segment_element, which treats whatever is left as name=. No keyword may stand
// in both lists, because run tests the file list first and would never pass it to a segment.
constexpr std::array<const char*, 12> kSegmentKeywords = {
    "position",  "length", "duplicates",      "modifiable", "type",  "descending",
    "alternate", "name",   "caseinsensitive", "null",       "value", "segment"};

template <std::size_t N>
bool one_of(const std::array<const char*, N>& names, const std::string& keyword) {
  for (const char* n : names)
    if (keyword == n) return true;
  return false;
}

// Goes through the tokens once, first the file part and then the segments, writing straight into
// the caller's description. Its steps return false after filling error, so they can be chained and
// the first failure ends the parse.
struct Parser {
  FileDescription& out;
  DescriptionError& error;
  std::vector<std::string> seen;  // keywords given in the current file or segment part
  // Kept apart from null_value because value=0 is a proper value and equals the default.
  bool have_value = false;
  // Only read when the matching flag is set. A segment starts with no flags, so the line then
  // comes from an element of that same segment.
  int null_line = 0, alternate_line = 0;
  std::uint8_t current_acs = 0;  // the ACS number of the last name=

  bool fail(int line, std::string message) {
    error = {line, std::move(message)};
    return false;
  }

  // Run clears the list at each position=, so a keyword may come back in the next segment but not
  // within one.
  bool once(const Token& t) {
    for (const std::string& s : seen)
      if (s == t.keyword) return fail(t.line, t.keyword + "= is given twice");
    seen.push_back(t.keyword);
    return true;
  }

  // Bits are only set, never cleared: n leaves the default 0. That works because once refuses a
  // second answer to the same keyword.
  bool flag(const Token& t, std::uint16_t& flags, std::uint16_t bit) {
    std::optional<bool> v = yes_no(t.value);
    if (!v) return fail(t.line, t.keyword + "= must be y or n, not \"" + t.value + "\"");
    if (*v) flags = static_cast<std::uint16_t>(flags | bit);
    return true;
  }

  bool count(const Token& t, std::uint16_t& field) {
    std::optional<std::uint16_t> v = number(t.value);
    if (!v)
      return fail(t.line, t.keyword + "= must be a number up to 65535, not \"" + t.value + "\"");
    field = *v;
    return true;
  }

  bool file_element(const Token& t) {
    if (t.keyword == "record") return count(t, out.record_length);
    if (t.keyword == "page") return count(t, out.page_size);
    if (t.keyword == "key") return count(t, out.key_count);
    if (t.keyword == "variable") return flag(t, out.file_flags, 0x0001);
    if (t.keyword == "truncate") return flag(t, out.file_flags, 0x0002);
    return flag(t, out.file_flags, 0x0008);  // compress
  }

  bool segment_element(const Token& t, SegmentDescription& s) {
    const std::string& k = t.keyword;
    if (k == "position") return count(t, s.position);
    if (k == "length") return count(t, s.length);
    if (k == "duplicates") return flag(t, s.flags, 0x001);
    if (k == "modifiable") return flag(t, s.flags, 0x002);
    if (k == "segment") return flag(t, s.flags, 0x010);
    if (k == "descending") return flag(t, s.flags, 0x040);
    if (k == "caseinsensitive") return flag(t, s.flags, 0x400);
    if (k == "alternate") {
      alternate_line = t.line;
      return flag(t, s.flags, 0x020);
    }
    if (k == "null") {
      null_line = t.line;
      return flag(t, s.flags, 0x008);
    }
    if (k == "type") {
      std::optional<std::uint8_t> code = type_code(t.value);
      if (!code) return fail(t.line, "unknown key type " + quoted(t.value));
      s.extended_type = *code;
      // Bit 0x100 says that extended_type counts. It tells type=string, whose code is 0, from a
      // segment without type=, which has code 0 as well.
      s.flags = static_cast<std::uint16_t>(s.flags | 0x100);
      return true;
    }
    if (k == "value") {
      std::optional<std::uint8_t> v = hex_byte(t.value);
      if (!v)
        return fail(t.line, "value= must be one byte in hexadecimal, not \"" + t.value + "\"");
      have_value = true;
      s.null_value = *v;
      return true;
    }
    // name=: the ACS file of this segment, and of the alternate segments after it that
    // name none.
    if (t.value.empty()) return fail(t.line, "name= needs the name of an ACS file");
    // Names are compared as plain text. The names upper.alt, lower.alt, upper.alt get the numbers
    // 0, 1, 0, and the list holds two files.
    std::size_t number = 0;
    while (number < out.acs_files.size() && out.acs_files[number] != t.value) ++number;
    if (number == out.acs_files.size()) out.acs_files.push_back(t.value);
    current_acs = static_cast<std::uint8_t>(number);
    return true;
  }

  // Checks that close a segment once its elements are all read.
  bool end_segment(SegmentDescription& s) {
    // The seen list must still be that of the segment being closed, so this runs before run clears
    // it.
    bool has_length = false;
    for (const std::string& k : seen) has_length = has_length || k == "length";
    if (!has_length)
      return fail(s.line,
                  "the key segment at position=" + std::to_string(s.position) + " has no length=");
    // The pair null= and value= is checked at the end because the two may come in either order.
    if ((s.flags & 0x008) && !have_value) return fail(null_line, "null=y needs value=");
    if (!(s.flags & 0x008) && have_value) return fail(s.line, "value= is given without null=y");
    if ((s.flags & 0x020) && out.acs_files.empty())
      return fail(alternate_line, "alternate=y needs name= of an ACS file");
    // The number is taken here and not when alternate= is read, so that name= may follow
    // alternate=y within the segment. Without a name= of its own the segment gets the number left
    // by an earlier one.
    if (s.flags & 0x020) s.acs_number = current_acs;
    have_value = false;
    return true;
  }

  bool run(const std::vector<Token>& tokens, int last_line) {
    int key_line = 0;
    bool in_segments = false;
    for (const Token& t : tokens) {
      bool file_kw = one_of(kFileKeywords, t.keyword);
      bool segment_kw = one_of(kSegmentKeywords, t.keyword);
      if (!file_kw && !segment_kw) return fail(t.line, "unknown keyword " + t.keyword + "=");
      if (file_kw) {
        if (in_segments) return fail(t.line, t.keyword + "= belongs before the first key segment");
        if (t.keyword == "key") key_line = t.line;
        // The check for repeats comes first, so a second record= is reported as such even if its
        // value is bad.
        if (!once(t) || !file_element(t)) return false;
        continue;
      }
      if (t.keyword == "position") {
        // A position= also ends the part before it: the previous segment, or the file part when
        // this is the first one. Both checks read seen and must come before it is cleared.
        if (in_segments && !end_segment(out.segments.back())) return false;
        if (!in_segments && !end_file(t.line)) return false;
        in_segments = true;
        seen.clear();
        out.segments.push_back({});
        out.segments.back().line = t.line;
      } else if (!in_segments) {
        return fail(t.line, t.keyword + "= comes before the position= of a key segment");
      }
      // After the clearing, this puts position in the new list too.
      if (!once(t) || !segment_element(t, out.segments.back())) return false;
    }
    // A description without segments never reaches a position=, so its file part is closed here,
    // as with key=0.
    if (!in_segments && !end_file(last_line)) return false;
    if (in_segments && !end_segment(out.segments.back())) return false;
    return end_keys(key_line, last_line);
  }

  // The flags variable, truncate and compress may be left out and count as n. A missing element
  // has no line, so the message names the line where the file part ended.
  bool end_file(int line) {
    for (const char* required : {"record", "key", "page"}) {
      bool found = false;
      for (const std::string& k : seen) found = found || k == required;
      if (!found) return fail(line, std::string("the description has no ") + required + "=");
    }
    return true;
  }

  // A key ends at each segment without segment=y, so segments with y, n, n make two keys. An
  // unfinished last key is reported first, as it would otherwise show up only as a wrong number of
  // keys.
  bool end_keys(int key_line, int last_line) {
    std::uint16_t keys = 0;
    for (const SegmentDescription& s : out.segments)
      if (!(s.flags & 0x010)) ++keys;
    if (!out.segments.empty() && (out.segments.back().flags & 0x010))
      return fail(last_line, "the last key segment has segment=y but no segment follows");
    if (keys != out.key_count)
      return fail(key_line, "key=" + std::to_string(out.key_count) + " but the segments make " +
                                std::to_string(keys) + " keys");
    return true;
  }
};

}  // namespace

bool parse_description(std::string_view text, FileDescription& description,
                       DescriptionError& error) {
  // Clears what an earlier parse left. After a failure the description may be partly filled and is
  // not to be used.
  description = {};
  std::vector<Token> tokens;
  if (!tokenize(text, tokens, error)) return false;
  int last_line = 1;
  for (char c : text)
    if (c == '\n') ++last_line;
  // A newline at the end closes the last line and does not begin another: two lines with two
  // newlines count to 3 and come back to 2.
  if (!text.empty() && text.back() == '\n') --last_line;
  Parser parser{description, error, {}};
  return parser.run(tokens, last_line);
}

std::vector<std::uint8_t> create_data(const FileDescription& d,
                                      const std::vector<std::vector<std::uint8_t>>& acs) {
  // The vector starts as zeros, so the bytes that are not set below stay 0. With two segments the
  // specifications take 16 + 32 = 48 bytes.
  std::vector<std::uint8_t> out(16 + 16 * d.segments.size());
  put16(out, 0, d.record_length);
  put16(out, 2, d.page_size);
  out[4] = static_cast<std::uint8_t>(d.key_count);  // byte 5, the file version, stays 0
  put16(out, 10, d.file_flags);
  std::size_t at = 16;
  // Segments keep the order of the description, which also fixes the key numbers: a key is the run
  // of segments up to the first without flag 0x010.
  for (const SegmentDescription& s : d.segments) {
    put16(out, at + 0, s.position);
    put16(out, at + 2, s.length);
    put16(out, at + 4, s.flags);
    out[at + 10] = s.extended_type;
    out[at + 11] = s.null_value;
    out[at + 15] = s.acs_number;
    at += 16;
  }
  // The sequences follow the last segment without a gap, so the one with number n begins n times
  // the ACS size after the specifications.
  for (const std::vector<std::uint8_t>& table : acs)
    out.insert(out.end(), table.begin(), table.end());
  return out;
}

}  // namespace recman_tools

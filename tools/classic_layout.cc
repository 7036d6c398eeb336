// What recman's layout makes of a classic file's description.
#include <cstdio>

#include "recman/classic/keys.h"
#include "recman/recman.h"
#include "tools/classic_file.h"

namespace recman_tools {

namespace classic = recman::classic;

namespace {

// Pads to four digits, so 0x80 reads 0x0080; the buffer has room for five digits, and snprintf
// cuts off anything longer.
std::string hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// Extended types recman's layout has; the names of the classic ones it has not.
bool taken_type(std::uint8_t type) {
  // A list of what is accepted: a type not named here makes classic_layout refuse the key.
  switch (type) {
    case recman::kString:
    case recman::kInteger:
    case recman::kFloat:
    case recman::kDate:
    case recman::kTime:
    case recman::kLString:
    case recman::kZString:
    case recman::kUnsignedBinary:
    case recman::kAutoIncrement:
      return true;
    default:
      return false;
  }
}

// Serves the wording of a refusal only; a number without a name here is still shown as a number.
std::string classic_type_name(std::uint8_t type) {
  switch (type) {
    case 5:
      return "decimal";
    case 6:
      return "money";
    case 7:
      return "logical";
    case 8:
      return "numeric";
    case 9:
      return "old-style float (bfloat)";
    case 13:
      return "type 13";
    default:
      return "type " + std::to_string(type);
  }
}

// Takes unsigned so that sums and flag values pass without a cast; only the low 16 bits are
// stored, and b must already reach at + 2.
void put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// The attributes recman's layout keeps as they are.
constexpr std::uint16_t kSameFlags = recman::kDuplicates | recman::kModifiable | recman::kNullAll |
                                     recman::kSegmented | recman::kAlternate | recman::kDescending |
                                     recman::kExtendedType;

// Create data for the file's fixed part and the given keys (all when keys is empty).
std::vector<std::uint8_t> create_data(const classic::Reader& r,
                                      const std::vector<std::vector<std::uint8_t>>& segments,
                                      std::size_t key_count, bool with_acs) {
  // A 16-byte file part comes first, and the bytes not set below stay zero. The 16-byte segment
  // specs follow in key order, then the ACS bytes. Byte 4 counts keys, not segments: two keys with
  // three segments in all give 2 there and 16 + 48 = 64 bytes before the first ACS.
  std::vector<std::uint8_t> data(16);
  put16(data, 0, r.control().record_length);
  put16(data, 2, r.control().page_size);
  data[4] = static_cast<std::uint8_t>(key_count);
  put16(data, 10, r.control().variable ? recman::kVariableLength : 0);
  for (const auto& s : segments) data.insert(data.end(), s.begin(), s.end());
  if (with_acs)
    for (const classic::Acs& a : r.acs()) data.insert(data.end(), a.bytes.begin(), a.bytes.end());
  return data;
}

}  // namespace

// Refusals are gathered, not returned at the first one, so that a user sees everything that stands
// in the way at once. The create data is built even then, but it is usable only when refusals is
// empty.
ClassicLayout classic_layout(const classic::Reader& r) {
  ClassicLayout out;
  const classic::Control& c = r.control();
  // Variable length is the one file flag that create_data carries over, so any other bit would be
  // lost without this refusal.
  if (unsigned other = c.file_flags & ~unsigned{recman::kVariableLength})
    out.refusals.push_back("file flags " + hex4(other) + ", whose meaning is not known");
  if (c.page_size > 4096)
    out.refusals.push_back("a page size of " + std::to_string(c.page_size) +
                           ", more than recman's layout takes (4096)");
  if (c.record_length < 4)
    out.refusals.push_back("a record length of " + std::to_string(c.record_length) +
                           ", less than recman's layout takes (4)");
  // Segments are summed over all keys, since the limit holds for the file: keys of 1 and 3
  // segments count as 4.
  std::size_t all_segments = 0;
  for (const classic::Key& k : r.keys()) all_segments += k.segments.size();
  if (r.keys().size() > recman::kMaxKeys || all_segments > recman::kMaxSegments)
    out.refusals.push_back(std::to_string(r.keys().size()) + " keys of " +
                           std::to_string(all_segments) +
                           " segments, more than recman's layout takes (24 of 24)");

  std::vector<std::vector<std::uint8_t>> segments;
  for (std::size_t k = 0; k < r.keys().size(); ++k) {
    const std::string key = "key " + std::to_string(k);
    // This key's segments are kept apart from the file's list so that they can be parsed alone
    // below.
    std::vector<std::vector<std::uint8_t>> own;
    for (const classic::Segment& g : r.keys()[k].segments) {
      const std::uint16_t a = g.attributes;
      // Bits outside kSameFlags are dropped here, so the tests below must refuse them or express
      // them in another way.
      std::uint16_t flags = a & kSameFlags;
      std::uint8_t type = g.extended_type;
      if (a & classic::kAttrUnknown80)
        out.refusals.push_back(key + " has attribute 0x0080, whose meaning is not known");
      // Together with the alternate attribute, 0x0400 passes, and the ACS number goes into byte 15
      // of the spec.
      if ((a & classic::kAttrOwnAcs) && !(a & classic::kAttrAlternate))
        out.refusals.push_back(key +
                               " has attribute 0x0400 without an ACS, whose meaning in a "
                               "classic file is not known");
      // The mask covers the top five bits; attributes of 0x1001 are reported as 0x1000.
      if (unsigned other = a & 0xF800u)
        out.refusals.push_back(key + " has attributes " + hex4(other) +
                               ", whose meaning is not known");
      if (a & classic::kAttrNullAny)
        out.refusals.push_back(key +
                               " is null when any of its segments is (0x0200), which a "
                               "description file cannot say");
      // An extended type is kept or refused, and plain binary is rewritten. A segment with neither
      // attribute keeps its flags and type byte as they are.
      if (a & classic::kAttrExtended) {
        if (!taken_type(type))
          out.refusals.push_back(key + " has the key type " + classic_type_name(type) +
                                 ", which recman's layout does not have");
      } else if (a & classic::kAttrBinary) {
        // A description says "unsigned binary", which orders as binary does.
        flags |= recman::kExtendedType;
        type = recman::kUnsignedBinary;
        out.notes.push_back(key +
                            " is binary without an extended type; kept as unsigned binary, "
                            "which orders the same");
      }
      std::vector<std::uint8_t> spec(16);
      // The written position is one higher than the reader's: 4 becomes 5.
      put16(spec, 0, g.position + 1u);
      put16(spec, 2, g.length);
      put16(spec, 4, flags);
      spec[10] = type;
      spec[11] = g.null_value;
      // The byte cannot hold a negative number, so a negative g.acs is written as 0.
      spec[15] = static_cast<std::uint8_t>(g.acs < 0 ? 0 : g.acs);
      own.push_back(spec);
    }
    // The key alone, so that a refusal names it.
    std::vector<std::uint8_t> alone = create_data(r, own, 1, true);
    // The trial data also carries the file's record length and page size, so a bad value there can
    // bring a refusal for each key as well. The parsed result is thrown away; only the status
    // counts.
    recman::FileSpec ignored;
    if (std::int16_t status = recman::parse_file_spec(alone.data(), alone.size(), &ignored))
      out.refusals.push_back(key + " is refused by recman's layout: status " +
                             std::to_string(status) + " (" + recman::status_text(status) + ")");
    // Appended even after a refusal, so the segments keep matching the key count passed to
    // create_data.
    segments.insert(segments.end(), own.begin(), own.end());
  }
  // The second parse sees all keys together, which can fail though each one passed alone, and it
  // fills out.spec. It is skipped after any refusal, so out.spec then stays at its defaults; a
  // failure here adds a refusal of its own, which keeps read_in_order from using the spec.
  out.create_data = create_data(r, segments, r.keys().size(), true);
  if (out.refusals.empty()) {
    if (std::int16_t status =
            recman::parse_file_spec(out.create_data.data(), out.create_data.size(), &out.spec))
      out.refusals.push_back("recman's layout refuses the description: status " +
                             std::to_string(status) + " (" + recman::status_text(status) + ")");
  }
  return out;
}

}  // namespace recman_tools

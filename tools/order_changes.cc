// The keys whose order or meaning a convert between layouts changes.
#include "tools/order_changes.h"

namespace recman_tools {
namespace {

// The segment's type as the common layout reads it: its extended type, or a plain string
// (32) or unsigned binary (33).
int type_of(const SegmentStat& s) {
  // The flag is tested first, so a segment with an extended type never reaches the choice between
  // 33 and 32, whatever its kBinary flag says.
  if (s.flags & recman::kExtendedType) return s.extended_type;
  return (s.flags & recman::kBinary) ? 33 : 32;
}

// Accepts both the extended string types and the 32 that type_of gives a segment with neither
// flag. Both sorts_by_value and the check of composite keys rest on it.
bool stringlike(int type) {
  return type == recman::kString || type == recman::kLString || type == recman::kZString ||
         type == 32;
}

// A type whose one-segment column sorts by its value in the common layout: a string, an
// integer of up to 8 bytes (signed, unsigned), a float.
bool sorts_by_value(const SegmentStat& s) {
  const int t = type_of(s);
  // Strings and floats pass at any length; the limit of 8 bytes below holds for integers alone. An
  // integer of 10 bytes therefore fails and gets the line about sorting by its bytes.
  if (stringlike(t) || t == recman::kFloat) return true;
  return (t == recman::kInteger || t == recman::kAutoIncrement || t == 13 ||
          t == recman::kUnsignedBinary || t == 33) &&
         s.length <= 8;
}

}  // namespace

// Tests each key on its own, in key order. The conditions are independent, so one key can give
// several lines, in the order of the ifs below; the test compares them by position.
std::vector<std::string> order_changes(const FileStat& stat, bool to_common) {
  std::vector<std::string> lines;
  for (int k = 0; k < stat.key_count; ++k) {
    const std::vector<std::size_t> at = stat.key_segments(k);
    // A key without segments gives no line, and the skip keeps at[0] below valid.
    if (at.empty()) continue;
    const std::string key = "key " + std::to_string(k) + ": ";
    auto say = [&](const std::string& to, const std::string& from) {
      lines.push_back(key + (to_common ? to : from));
    };
    // The null and duplicate flags are read from the first segment alone, while descending, case
    // and type are gathered over all segments.
    const SegmentStat& first = stat.segments[at[0]];
    bool descending = false, caseless = false, typed = false;
    for (std::size_t i : at) {
      const SegmentStat& s = stat.segments[i];
      descending = descending || (s.flags & recman::kDescending);
      // A segment with an ACS does not count as caseless, even with the case flag set.
      caseless =
          caseless || ((s.flags & recman::kCaseInsensitive) && !(s.flags & recman::kAlternate));
      typed = typed || !stringlike(type_of(s));
    }
    if (descending)
      say("its descending segments sort ascending in the common layout",
          "its descending segments, which the common layout sorted ascending, sort descending "
          "in recman's layout");
    if (caseless)
      say("case-insensitive, but the common layout compares it with case",
          "compared with case in the common layout, without case in recman's layout");
    // With one segment, "any" and "all" mean the same, so this line needs two or more. Such a
    // kNullAny key also gets the next line, two in all.
    if (at.size() > 1 && (first.flags & recman::kNullAny))
      say("null when any segment is null in recman's layout, only when the whole key is null "
          "in the common layout",
          "null only when the whole key is null in the common layout, when any segment is null "
          "in recman's layout");
    if (first.flags & (recman::kNullAll | recman::kNullAny))
      say("records whose key is null are in the key's order in the common layout (first), "
          "recman's layout leaves them out",
          "records whose key is null leave the key's order in recman's layout (the common "
          "layout put them first)");
    if (at.size() > 1 && typed)
      say("a key of several segments is compared as bytes in the common layout: its segments "
          "that are not strings no longer sort by their value",
          "the common layout compared its segments as bytes; recman's layout sorts each by "
          "its type's value");
    if (at.size() == 1 && !sorts_by_value(first))
      say("a key of type " + std::to_string(type_of(first)) + " of " +
              std::to_string(first.length) +
              " bytes sorts by its bytes in the common layout, not by its value",
          "the common layout sorted it by its bytes; recman's layout sorts it by its value");
    // The top bit of 8 bytes is the sign in SQLite's integers, so 2^63 reads as -2^63 and sorts
    // first. A 4-byte unsigned value fits and needs no line.
    if (at.size() == 1 && first.length == 8 &&
        (type_of(first) == 13 || type_of(first) == recman::kUnsignedBinary || type_of(first) == 33))
      say("unsigned values of 2^63 and more sort before the others in the common layout",
          "unsigned values of 2^63 and more, which the common layout sorted first, sort last "
          "in recman's layout");
    // Given only on the way into the common layout, so it bypasses say, which has a text for both
    // directions.
    if (to_common && (first.flags & recman::kDuplicates))
      lines.push_back(key +
                      "its duplicates come in the order of their positions in the common "
                      "layout, and an updated one keeps its place among them");
  }
  return lines;
}

}  // namespace recman_tools

// The lines convert prints for the keys whose order or meaning the new layout changes:
// a table of keys, each with the lines it gets going into the common layout and out of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/common_fixtures.h"
#include "tools/engine_file.h"
#include "tools/order_changes.h"

namespace recman_tools {
namespace {

// Each key whose order or meaning the new layout changes gets its line, either way; a key
// whose order both share gets none.
TEST(OrderChanges, ALineForEachKeyWhoseOrderTheNewLayoutChanges) {
  using recman::test::Seg;
  struct Case {
    const char* what;
    std::vector<Seg> key;
    std::vector<const char*> to_common;  // a part of each line into the common layout
    std::vector<const char*> to_own;     // and out of it
  };
  const std::vector<Case> cases = {
      {"a unique zstring", {{1, 10, 0, 11}}, {}, {}},
      {"an unsigned binary of 4 bytes", {{1, 4, 0, 14}}, {}, {}},
      {"a descending segment",
       {{1, 4, recman::kDescending, 14}},
       {"sort ascending in the common"},
       {"sort descending in recman's"}},
      {"case-insensitive",
       {{1, 10, recman::kCaseInsensitive, 11}},
       {"compares it with case"},
       {"without case in recman's"}},
      {"null when any segment is",
       {{1, 4, recman::kNullAny}, {5, 4, recman::kNullAny}},
       {"only when the whole key is null in the common", "in the key's order in the common"},
       {"when any segment is null in recman's", "leave the key's order in recman's"}},
      // Both layouts keep each segment's own ACS: nothing changes.
      {"several ACS",
       {{1, 4, recman::kAlternate, 0, 0, 1}, {5, 4, recman::kAlternate, 0, 0, 2}},
       {},
       {}},
      {"a nullable key",
       {{1, 4, recman::kNullAll, 14}},
       {"in the key's order in the common"},
       {"leave the key's order in recman's"}},
      {"an integer inside a composite key",
       {{1, 4, 0, 11}, {5, 4, 0, 1}},
       {"compared as bytes in the common"},
       {"sorts each by its type's value"}},
      {"a date",
       {{1, 4, 0, 3}},
       {"a key of type 3 of 4 bytes sorts by its bytes"},
       {"sorts it by its value"}},
      {"an unsigned binary of 8 bytes",
       {{1, 8, 0, 14}},
       {"2^63 and more sort before"},
       {"sort last in recman's"}},
      {"duplicates", {{1, 4, recman::kDuplicates, 14}}, {"an updated one keeps its place"}, {}},
  };
  std::vector<std::uint8_t> two_acs = recman::test::acs_of("ONE", recman::test::upper_case_table());
  std::vector<std::uint8_t> second = recman::test::acs_of("TWO", std::string(256, 'x'));
  two_acs.insert(two_acs.end(), second.begin(), second.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool alternate = c.key[0].flags & recman::kAlternate;
    std::vector<std::uint8_t> spec =
        recman::test::file_spec(16, {c.key}, 0, alternate ? two_acs : std::vector<std::uint8_t>{});
    FileStat stat;
    parse_stat_data(spec.data(), spec.size(), stat);
    for (bool to_common : {true, false}) {
      std::vector<std::string> lines = order_changes(stat, to_common);
      const std::vector<const char*>& wanted = to_common ? c.to_common : c.to_own;
      ASSERT_EQ(lines.size(), wanted.size()) << (lines.empty() ? "none" : lines.back());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("key 0: ", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(wanted[i]), std::string::npos) << lines[i];
      }
    }
  }
}

}  // namespace
}  // namespace recman_tools

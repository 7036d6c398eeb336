// Fuzz target: the recman utility's description-file parser, and the Create data that a
// description it accepts gives, read back by the record manager's own checks.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "recman/filespec.h"
#include "tools/description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  recman_tools::FileDescription description;
  recman_tools::DescriptionError error;
  if (!recman_tools::parse_description(text, description, error)) {
    if (error.message.empty() || error.line < 1) std::abort();  // a refusal says where and why
    return 0;
  }
  // An ACS table as `recman create` reads one (the mark, a name and 256 bytes) for each
  // ACS file the description names.
  std::vector<std::uint8_t> table(recman::kAcsSize, 0);
  table[0] = 0xAC;
  for (int i = 0; i < 256; ++i)
    table[static_cast<std::size_t>(9 + i)] = static_cast<std::uint8_t>(i);
  const std::vector<std::vector<std::uint8_t>> acs(description.acs_files.size(), table);
  const std::vector<std::uint8_t> create = recman_tools::create_data(description, acs);
  recman::FileSpec spec;
  recman::parse_file_spec(create.data(), create.size(), &spec);
  return 0;
}

// recman create: a new file from a description file.
#include <cerrno>
#include <cstring>

#include "tools/commands.h"
#include "tools/description.h"
#include "tools/engine_file.h"

namespace recman_tools {
namespace {

// Reads a whole file; false with a message naming it.
bool read_file(const std::string& path, std::string& text, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  text.clear();
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) error = path + ": read error";
  return !failed;
}

}  // namespace

bool create_command(const std::string& file, const std::string& description_file, bool replace,
                    std::string& error) {
  std::string text;
  if (!read_file(description_file, text, error)) return false;
  FileDescription description;
  DescriptionError parse_error;
  if (!parse_description(text, description, parse_error)) {
    error = description_file + ":" + std::to_string(parse_error.line) + ": " + parse_error.message;
    return false;
  }
  std::vector<std::uint8_t> acs;
  if (!description.acs_file.empty()) {
    std::string acs_text;
    if (!read_file(description.acs_file, acs_text, error)) return false;
    if (acs_text.size() != static_cast<std::size_t>(recman::kAcsSize) ||
        static_cast<std::uint8_t>(acs_text[0]) != 0xAC) {
      error = description.acs_file + ": not an alternate collating sequence file (" +
              std::to_string(recman::kAcsSize) + " bytes beginning with 0xAC)";
      return false;
    }
    acs.assign(acs_text.begin(), acs_text.end());
  }
  std::vector<std::uint8_t> data = create_data(description, acs);
  recman::Engine engine;
  return create_file(engine, file, data, replace, error);
}

}  // namespace recman_tools

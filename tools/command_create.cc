// recman create: a new file from a description file.
#include <cerrno>
#include <cstring>

#include "tools/commands.h"
#include "tools/description.h"
#include "tools/engine_file.h"
#include "tools/named_file.h"
#include "tools/path_reason.h"

namespace recman_tools {
namespace {

// Reads a whole file; false with a message naming it and the reason.
bool read_file(const std::string& path, std::string& text, std::string& error) {
  if (std::string reason = input_reason(path); !reason.empty()) {
    error = path + ": " + reason;
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + system_reason(path, errno);
    return false;
  }
  text.clear();
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  // errno is saved before fclose, which may change it. fread returns 0 both at the end of the file
  // and on an error, and ferror tells the two apart.
  int read_error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (read_error) error = path + ": " + std::strerror(read_error);
  return read_error == 0;
}

}  // namespace

// The layout reaches the engine only through its settings, so an engine that is to make a file
// must be constructed from this result.
recman::Settings settings_for(TargetLayout layout) {
  recman::Settings settings;
  settings.create_layout =
      layout == TargetLayout::kCommon ? recman::FileLayout::kCommon : recman::FileLayout::kOwn;
  return settings;
}

// In the common layout the file made may have another path than the one the user gave, and the
// message then shows both. If ORDERS is made as ORDERS.db, it reads "ORDERS.db (the common SQLite
// layout, for ORDERS)".
static std::string made_words(const std::string& file, TargetLayout layout) {
  if (layout != TargetLayout::kCommon) return file;
  const std::string made = named_file(file).path;
  return made == file ? file + " (the common SQLite layout)"
                      : made + " (the common SQLite layout, for " + file + ")";
}

// The description and every ACS file are read and checked before create_file runs. A mistake in
// any of them therefore leaves an existing file alone, even with replace set.
bool create_command(const std::string& file, const std::string& description_file, bool replace,
                    TargetLayout layout, std::FILE* out, std::string& error) {
  std::string text;
  if (!read_file(description_file, text, error)) return false;
  FileDescription description;
  DescriptionError parse_error;
  if (!parse_description(text, description, parse_error)) {
    error = description_file + ":" + std::to_string(parse_error.line) + ": " + parse_error.message;
    return false;
  }
  std::vector<std::vector<std::uint8_t>> acs;
  for (const std::string& acs_file : description.acs_files) {
    std::string acs_text;
    if (!read_file(acs_file, acs_text, error)) return false;
    // The size test comes first, so an empty file never gets as far as acs_text[0]. The cast is
    // needed where char is signed: the byte 0xAC would read as -84 there and never equal 0xAC.
    if (acs_text.size() != static_cast<std::size_t>(recman::kAcsSize) ||
        static_cast<std::uint8_t>(acs_text[0]) != 0xAC) {
      error = acs_file + ": not an alternate collating sequence file (" +
              std::to_string(recman::kAcsSize) + " bytes beginning with 0xAC)";
      return false;
    }
    // The sequences are kept in the order of description.acs_files, and create_data receives both.
    acs.emplace_back(acs_text.begin(), acs_text.end());
  }
  std::vector<std::uint8_t> data = create_data(description, acs);
  recman::Engine engine(settings_for(layout));
  if (!create_file(engine, file, data, replace, error)) return false;
  std::fprintf(out, "%s created: record length %u%s, %u key%s\n", made_words(file, layout).c_str(),
               description.record_length, (description.file_flags & 0x0001) ? " (variable)" : "",
               description.key_count, description.key_count == 1 ? "" : "s");
  return true;
}

}  // namespace recman_tools

namespace recman_tools {

// The Stat data of the model is Create data once its counts are cleared: the record
// count, the unused pages and each segment's unique values.
bool clone_command(const std::string& file, const std::string& model, bool replace,
                   TargetLayout layout, std::FILE* out, std::string& error) {
  if (same_file(file, model)) {
    error = file + " and " + model + " are the same file";
    return false;
  }
  recman::Engine engine;
  EngineFile f;
  FileStat stat;
  // The model is only read, and it is closed before the new file is made. The close runs whether
  // or not the open and Stat succeeded, but its error counts only if they did.
  bool ok = open_file(f, engine, model, recman::kOpenReadOnly, error) && stat_file(f, stat, error);
  std::string close_error;
  if (!close_file(f, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (!ok) return false;
  std::vector<std::uint8_t> data = stat.raw;
  // clear does not check bounds, so data must hold the 16-byte header and 16 bytes for each
  // segment.
  auto clear = [&](std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i) data[i] = 0;
  };
  // The record count is in bytes 6 to 9 and the unused pages in bytes 14 and 15. Each segment's
  // unique values start 6 bytes into its block: for the third segment, i = 2, that is 16 + 32 + 6
  // = 54, so bytes 54 to 57 are cleared.
  clear(6, 4);
  clear(14, 2);
  for (std::size_t i = 0; i < stat.segments.size(); ++i) clear(16 + 16 * i + 6, 4);
  // A second engine is needed because the layout is a setting of the engine, and the first was
  // made with the defaults to read the model.
  recman::Engine maker(settings_for(layout));
  if (!create_file(maker, file, data, replace, error)) return false;
  std::fprintf(out, "%s created with the description of %s: record length %u%s, %u key%s\n",
               made_words(file, layout).c_str(), model.c_str(), stat.record_length,
               stat.variable() ? " (variable)" : "", stat.key_count,
               stat.key_count == 1 ? "" : "s");
  return true;
}

}  // namespace recman_tools

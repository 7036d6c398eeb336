// recman convert: a classic Btrieve file into a new file of recman's layout.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recman/own/keys.h"
#include "tools/classic_file.h"
#include "tools/commands.h"
#include "tools/engine_file.h"
#include "tools/path_reason.h"

namespace recman_tools {

namespace classic = recman::classic;

namespace {

// The unique key whose value the record repeats: Get Equal, key only, on each.
std::string repeated_key(EngineFile& target, const recman::FileSpec& spec,
                         const std::uint8_t* record) {
  for (std::size_t k = 0; k < spec.keys.size(); ++k) {
    if (spec.keys[k].duplicates()) continue;
    std::string value = recman::key_value(spec.keys[k], record);
    std::uint8_t key[kKeyArea] = {};
    std::memcpy(key, value.data(), value.size());
    std::uint16_t length = 0;
    if (target.engine->call(recman::kGetEqual + recman::kKeyOnly, target.position, nullptr, &length,
                            key, static_cast<std::int8_t>(k), kKeyArea) == 0)
      return "key " + std::to_string(k);
  }
  return "a key without duplicates";
}

// The records, in physical order, inserted in one transaction.
bool fill(ClassicFile& source, const ClassicLayout& layout, EngineFile& target,
          const std::string& to, std::uint64_t* converted, std::string& error) {
  if (!begin_transaction(target, error)) return false;
  std::uint8_t key_area[kKeyArea] = {};
  bool read = source.reader->records([&](const classic::Record& r) {
    auto length = static_cast<std::uint16_t>(r.size);
    std::int16_t status =
        target.engine->call(recman::kInsert, target.position, const_cast<std::uint8_t*>(r.data),
                            &length, key_area, 0, kKeyArea);
    if (status == recman::kSuccess) return true;
    error = status_message(to, "Insert", status) + " at record " + std::to_string(r.number) +
            " of " + source.name + " (page " + std::to_string(r.page) + " slot " +
            std::to_string(r.slot) + ")";
    if (status == recman::kDuplicateKey)
      error += ": it repeats the value of " + repeated_key(target, layout.spec, r.data) +
               " of an earlier record";
    return false;
  });
  if (!read && error.empty()) error = source.fault_message("Read");
  *converted = source.reader->walk().records;
  if (!end_transaction(target, read, error)) return false;
  // What each key's definition counts, held against the values the new file holds.
  FileStat stat;
  if (!stat_file(target, stat, error)) return false;
  for (std::size_t k = 0; k < source.reader->keys().size(); ++k) {
    const classic::Key& key = source.reader->keys()[k];
    std::vector<std::size_t> segments = stat.key_segments(static_cast<int>(k));
    if (segments.empty() || (key.attributes() & (classic::kAttrNullAll | classic::kAttrNullAny)))
      continue;
    std::uint32_t found = stat.segments[segments.front()].unique_values;
    if (found != key.unique_values) {
      error = source.name + ": key " + std::to_string(k) + ": its definition counts " +
              std::to_string(key.unique_values) + " distinct values, the records hold " +
              std::to_string(found) + ": the key is not read as its engine kept it";
      return false;
    }
  }
  return true;
}

}  // namespace

bool convert_command(const std::string& from, const std::string& to, bool replace, std::FILE* out,
                     std::FILE* err, std::string& error) {
  if (!is_classic_file(from)) {
    std::string reason = input_reason(from);
    error = from + ": " + (reason.empty() ? "not a classic Btrieve 5.x or 6.x file" : reason);
    return false;
  }
  if (same_file(from, to)) {
    error = from + " and " + to + " are the same file";
    return false;
  }
  ClassicFile source;
  if (!source.open(from, error)) return false;
  ClassicLayout layout = classic_layout(*source.reader);
  if (!layout.refusals.empty()) {
    error =
        from + ": not converted: the " + source.kind() + " has what recman's layout cannot take:";
    for (const std::string& line : layout.refusals) error += "\n  " + line;
    return false;
  }
  if (!replace && access(to.c_str(), F_OK) == 0) {
    error = status_message(to, "Create", recman::kFileExists) + ": --replace replaces it";
    return false;
  }
  for (const std::string& note : layout.notes)
    std::fprintf(err, "recman: note: %s: %s\n", from.c_str(), note.c_str());

  // The new file is made whole under a name of its own and then put in place, so that
  // NEW never names half a file.
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".convert-%x", static_cast<unsigned>(getpid()));
  const std::string temp = to + suffix;
  recman::Engine engine;
  std::vector<std::uint8_t> data = layout.create_data;
  EngineFile target;
  std::uint64_t converted = 0;
  bool ok = create_file(engine, temp, data, true, error) &&
            open_file(target, engine, temp, recman::kOpenNormal, error) &&
            fill(source, layout, target, to, &converted, error);
  std::string close_error;
  if (!close_file(target, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (ok && replace && std::rename(temp.c_str(), to.c_str()) != 0) {
    error = to + ": " + system_reason(to, errno);
    ok = false;
  } else if (ok && !replace) {
    // link refuses a file that appeared meanwhile, as Create with -1 does.
    if (link(temp.c_str(), to.c_str()) != 0) {
      error = errno == EEXIST
                  ? status_message(to, "Create", recman::kFileExists) + ": --replace replaces it"
                  : to + ": " + system_reason(to, errno);
      ok = false;
    }
  }
  if (!ok || !replace) {
    unlink(temp.c_str());
    unlink((temp + "-journal").c_str());
  }
  if (!ok) {
    error += "; nothing converted";
    return false;
  }
  std::fprintf(out, "%llu record%s converted from %s (%s) into %s\n",
               static_cast<unsigned long long>(converted), converted == 1 ? "" : "s", from.c_str(),
               source.kind().c_str(), to.c_str());
  return true;
}

}  // namespace recman_tools

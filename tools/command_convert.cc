// recman convert: a file of either layout, or a classic Btrieve file, into a new file of
// recman's layout or the common SQLite layout. The source is only read (a classic file
// by the classic reader, any other through an Engine that only reads); the new file is
// made and filled in one transaction under a temporary name, then put in place.
#include <cstdio>
#include <cstring>

#include "tools/bytes.h"
#include "tools/classic_file.h"
#include "tools/commands.h"
#include "tools/convert_target.h"
#include "tools/engine_file.h"
#include "tools/named_file.h"
#include "tools/order_changes.h"
#include "tools/path_reason.h"

namespace recman_tools {

namespace classic = recman::classic;

namespace {

// The new file while it is filled.
struct Filling {
  EngineFile file;
  FileStat stat;
  std::string name;  // the target's name, for messages
  std::string temp;  // the name it is filled under, which no message shows
};

// The unique key whose value the record repeats: Get Equal, key only, on each.
std::string repeated_key(Filling& f, const std::uint8_t* record, std::size_t size) {
  for (int k = 0; k < f.stat.key_count; ++k) {
    std::vector<std::size_t> at = f.stat.key_segments(k);
    if (at.empty() || (f.stat.segments[at[0]].flags & recman::kDuplicates)) continue;
    std::uint8_t key[kKeyArea] = {};
    std::size_t n = 0;
    bool fits = true;
    for (std::size_t i : at) {
      const SegmentStat& s = f.stat.segments[i];
      fits = fits && s.position >= 1 && s.position - 1u + s.length <= size && n + s.length <= 255;
      if (fits) std::memcpy(key + n, record + s.position - 1, s.length);
      n += s.length;
    }
    std::uint16_t length = 0;
    if (fits && f.file.engine->call(recman::kGetEqual + recman::kKeyOnly, f.file.position, nullptr,
                                    &length, key, static_cast<std::int8_t>(k), kKeyArea) == 0)
      return "key " + std::to_string(k);
  }
  return "a key without duplicates";
}

// Inserts a record, at position at (0: the next one). where names it in FROM.
bool put(Filling& f, std::uint8_t* data, std::size_t size, std::uint32_t at,
         const std::string& where, std::string& error) {
  auto length = static_cast<std::uint16_t>(size);
  std::uint8_t key_area[kKeyArea] = {};
  std::int16_t status = at == 0 ? f.file.engine->call(recman::kInsert, f.file.position, data,
                                                      &length, key_area, -1, kKeyArea)
                                : f.file.engine->insert_at(f.file.position, data, length, at);
  if (status == recman::kSuccess) return true;
  error = status_message(f.name, "Insert", status) + " at " + where;
  if (status == recman::kDuplicateKey)
    error += ": it repeats the value of " + repeated_key(f, data, size) + " of an earlier record";
  else if (std::string why = f.file.engine->last_reason(); !why.empty()) {
    for (std::size_t i; (i = why.find(f.temp)) != std::string::npos;)
      why.replace(i, f.temp.size(), f.name);
    error += ": " + why;
  }
  return false;
}

// The records of a classic file, in physical order; the new file numbers them from 1.
bool fill_from_classic(ClassicFile& source, Filling& f, bool cross_check, std::uint64_t* count,
                       std::string& error) {
  bool read = source.reader->records([&](const classic::Record& r) {
    std::string where = "record " + std::to_string(r.number) + " of " + source.name + " (page " +
                        std::to_string(r.page) + " slot " + std::to_string(r.slot) + ")";
    std::string bytes(reinterpret_cast<const char*>(r.data), r.size);
    return put(f, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0, where, error);
  });
  if (!read && error.empty()) error = source.fault_message("Read");
  *count = source.reader->walk().records;
  if (!read || !cross_check) return read;
  // What each key's definition counts, held against the values the new file holds: a
  // key that recman's layout keeps in the classic engine's order counts the same.
  FileStat now;
  if (!stat_file(f.file, now, error)) return false;
  for (std::size_t k = 0; k < source.reader->keys().size(); ++k) {
    const classic::Key& key = source.reader->keys()[k];
    std::vector<std::size_t> segments = now.key_segments(static_cast<int>(k));
    if (segments.empty() || (key.attributes() & (classic::kAttrNullAll | classic::kAttrNullAny)))
      continue;
    std::uint32_t found = now.segments[segments.front()].unique_values;
    if (found != key.unique_values) {
      error = source.name + ": key " + std::to_string(k) + ": its definition counts " +
              std::to_string(key.unique_values) + " distinct values, the records hold " +
              std::to_string(found) + ": the key is not read as its engine kept it";
      return false;
    }
  }
  return true;
}

// The records of a file of either layout, in physical order, each at its position.
bool fill_from_file(EngineFile& source, Filling& f, std::uint64_t* count, std::string& error) {
  std::vector<std::uint8_t> record(kMaxRecord);
  std::uint8_t key_area[kKeyArea] = {};
  *count = 0;
  for (int op = recman::kStepFirst;; op = recman::kStepNext) {
    std::uint16_t length = kMaxRecord;
    std::int16_t status =
        source.engine->call(op, source.position, record.data(), &length, key_area, 0, kKeyArea);
    if (status == recman::kEndOfFile) return true;
    if (status != recman::kSuccess) {
      error = status_message(source.name, op == recman::kStepFirst ? "Step First" : "Step Next",
                             status);
      return false;
    }
    std::uint8_t where[4] = {};
    std::uint16_t where_length = sizeof where;
    status = source.engine->call(recman::kGetPosition, source.position, where, &where_length,
                                 key_area, 0, kKeyArea);
    if (status != recman::kSuccess) {
      error = status_message(source.name, "Get Position", status);
      return false;
    }
    const std::uint32_t position = get32(where);
    ++*count;
    std::string at = "record " + std::to_string(*count) + " of " + source.name + " (position " +
                     std::to_string(position) + ")";
    if (!put(f, record.data(), length, position, at, error)) return false;
  }
}

// What is converted: the description the new file gets, and what its records come from.
struct Source {
  std::string kind;  // for the line of success
  std::vector<std::uint8_t> create_data;
  std::vector<std::string> notes;
  bool common = false;
  ClassicFile classic;
  ClassicLayout classic_layout;
  recman::Engine reader{[] {
    recman::Settings s;
    s.read_only = true;  // the source is never written
    return s;
  }()};
  EngineFile file;
};

bool open_source(const std::string& from, TargetLayout layout, Source& s, std::string& error) {
  if (read_as_classic(from)) {
    if (!s.classic.open(from, error)) return false;
    s.kind = s.classic.kind();
    s.classic_layout = classic_layout(*s.classic.reader);
    if (!s.classic_layout.refusals.empty()) {
      error = from + ": not converted: the " + s.kind + " has what recman's layout cannot take:";
      for (const std::string& line : s.classic_layout.refusals) error += "\n  " + line;
      return false;
    }
    s.create_data = s.classic_layout.create_data;
    if (layout == TargetLayout::kRecman) {
      s.notes = s.classic_layout.notes;
    } else {
      FileStat stat;
      parse_stat_data(s.create_data.data(), s.create_data.size(), stat);
      s.notes = order_changes(stat, true);
    }
    return true;
  }
  FileStat stat;
  if (!open_file(s.file, s.reader, from, recman::kOpenReadOnly, error) ||
      !stat_file(s.file, stat, error))
    return false;
  s.common = named_file(from).common;
  s.kind = s.common ? "the common SQLite layout" : "recman's layout";
  // Stat data is Create data once its counts are cleared.
  s.create_data = stat.raw;
  auto clear = [&](std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i) s.create_data[i] = 0;
  };
  clear(6, 4);
  clear(14, 2);
  for (std::size_t i = 0; i < stat.segments.size(); ++i) clear(16 + 16 * i + 6, 4);
  if (s.common != (layout == TargetLayout::kCommon)) s.notes = order_changes(stat, !s.common);
  return true;
}

}  // namespace

bool convert_command(const std::string& from, const std::string& to, TargetLayout layout,
                     bool replace, std::FILE* out, std::FILE* err, std::string& error) {
  if (std::string reason = input_reason(from); !reason.empty()) {
    error = from + ": " + reason;
    return false;
  }
  const ConvertTarget target = convert_target(to, layout);
  if (std::string refusal = target_refusal(target, from, replace); !refusal.empty()) {
    error = refusal;
    return false;
  }
  Source source;
  if (!open_source(from, layout, source, error)) {
    std::string ignored;
    close_file(source.file, ignored);
    return false;
  }
  for (const std::string& note : source.notes)
    std::fprintf(err, "recman: note: %s: %s\n", from.c_str(), note.c_str());

  // The new file is made whole under a name of its own and then put in place, so that the
  // target never names half a file.
  TempFile temp(target);
  recman::Engine writer(settings_for(layout));
  Filling f;
  f.name = target.path;
  f.temp = temp.path();
  std::uint64_t converted = 0;
  bool ok = create_file(writer, temp.path(), source.create_data, false, error) &&
            temp.hold(error) &&
            open_file(f.file, writer, temp.path(), recman::kOpenNormal, error) &&
            stat_file(f.file, f.stat, error) && begin_transaction(f.file, error);
  if (ok) {
    ok = source.classic.reader
             ? fill_from_classic(source.classic, f, layout == TargetLayout::kRecman, &converted,
                                 error)
             : fill_from_file(source.file, f, &converted, error);
    ok = end_transaction(f.file, ok, error);
  }
  std::string close_error;
  if (!close_file(f.file, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (!close_file(source.file, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  ok = ok && temp.put_in_place(replace, error);
  if (!ok) {
    error += "; nothing converted";
    return false;
  }
  std::fprintf(out, "%llu record%s converted from %s (%s) into %s%s\n",
               static_cast<unsigned long long>(converted), converted == 1 ? "" : "s", from.c_str(),
               source.kind.c_str(), target.path.c_str(),
               layout == TargetLayout::kCommon ? " (the common SQLite layout)" : "");
  return true;
}

}  // namespace recman_tools

// The hosts of the import benchmarks: a base of messages built once (and kept in a cache
// directory between runs when one is given), and for each run a working copy of it with
// an empty inbound directory. Every base comes from build_base; its options say the
// layout of the host files, how they are made and how long the messages are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recman/recman.h"

namespace bench {

namespace fs = std::filesystem;

struct BaseOptions {
  // The layout of the three host files: recman's own (BBSVBL.DAT, GALMHS.DAT, GALMSG.DAT)
  // or the common SQLite one (BBSVBL.db, GALMHS.db, GALMSG.db, no .DAT).
  recman::FileLayout layout = recman::FileLayout::kOwn;
  // Common layout only: its files made with the format document's SQL, not through the
  // engine's Create.
  bool common_by_sql = false;
  // Each message as long as pelrix posts one (the fixed part, the 16,384 bytes of text
  // room, the text); otherwise the fixed part, the text and a NUL.
  bool text_room = false;
  std::size_t text_bytes = 0;   // each message's text this long, five lines at least
  int per_transaction = 50000;  // messages a transaction, 1 at least
};

// Fills dir with a base of count messages: the host's option files, its three host files,
// the variables record (count messages, the last numbered count) and messages 1 to count,
// each to a forum of bench_forums() in turn.
void build_base(const fs::path& dir, int count, const BaseOptions& options);

// The forums of every base: "/GENERAL", "/SYSOPS", "/FORUM1" ...; a generated mail file
// goes to each in turn.
std::vector<std::string> bench_forums();

// A base of count messages (at least one per forum) with the host's option files. With a
// cache directory, the base made there earlier for the same count and build of this
// benchmark is used as it is, and a new one is left there for later runs; without one it
// is made in a new directory under root. Sets *built when it was made now.
fs::path base_of(const fs::path& root, const fs::path& cache, int count, bool* built);

// A new host under root of count messages (at least one per forum) whose files are in the
// common SQLite layout (BBSVBL.db, GALMHS.db, GALMSG.db), each message's text about
// text_bytes long (a few lines at least), with an empty MHS/IN; the caller removes it.
fs::path common_base(const fs::path& root, int count, std::size_t text_bytes);

// A new base under root of count messages (at least one per forum) with its host files
// made through the engine's Create in layout, each message as long as pelrix posts one;
// prints a line on how long it took and how large GALMSG is.
fs::path layout_base(const fs::path& root, int count, recman::FileLayout layout);

// A working host under root: a copy of the base's files, an empty MHS/IN.
fs::path copy_host(const fs::path& root, const fs::path& base);

// The number of records of a record-manager file (Stat, read-only).
std::uint32_t record_count(const fs::path& file);

// A new directory under root named prefix and six random characters.
fs::path make_directory(const fs::path& root, const std::string& prefix);

[[noreturn]] void bench_fail(const std::string& message);

}  // namespace bench

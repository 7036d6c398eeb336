// The hosts of the import benchmark: a base of messages built once (and kept in a cache
// directory between runs when one is given), and for each run a working copy of it with
// an empty inbound directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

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

// A working host under root: a copy of the base's files, an empty MHS/IN.
fs::path copy_host(const fs::path& root, const fs::path& base);

// The number of records of a record-manager file (Stat, read-only).
std::uint32_t record_count(const fs::path& file);

// A new directory under root named prefix and six random characters.
fs::path make_directory(const fs::path& root, const std::string& prefix);

[[noreturn]] void bench_fail(const std::string& message);

}  // namespace bench

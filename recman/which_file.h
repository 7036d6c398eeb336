// Which file a name means, for Open and Create: recman's own file at the name, or the
// common layout's FILE.db beside it, as an engine of that layout finds FILE.DAT's file
// (the name with its extension replaced by "db", else "DB"). The host may pass its engine
// the name in any letter case, so every letter case of FILE.db beside the name is a
// candidate, and a name that several candidates could mean is refused rather than guessed.
// Nothing here writes a file; files are read through SQLite only (see peek).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace recman {

struct ChosenFile {
  std::string path;
  struct stat st {};
  bool beside = false;  // a FILE.db beside the name given, not the name itself
  bool own = false;     // a recman file
};

// The file an Open of path uses: path itself when it is a recman file; else the one
// FILE.db beside it (of any letter case), whatever path is or whether it exists; else
// path. Gives 0, or a status with the reason line in *reason: 12 when neither exists; 11
// when several candidates lie beside it, or a recman file at path and a candidate beside
// it; 46 when path is newer than its FILE.db (an engine of the common layout would make
// FILE.db again from it at its next open, throwing away what was written there).
std::int16_t which_file(const std::string& path, ChosenFile* chosen, std::string* reason);

// The existing files beside path that an engine of the common layout could take for it:
// the name's stem (up to its last dot) and ".db", in any letter case, that are SQLite
// databases of that layout (with its metadata_t table; a database whose tables cannot be
// read now counts too). Other files of such a name, another program's SQLite databases
// and recman files among them, are none.
std::vector<std::string> common_candidates(const std::string& path);

// The name that a new file of the common layout for path gets: its stem and ".db", the
// name that engine tries first.
std::string common_name(const std::string& path);

// True when the file at path begins as a recman file does (an SQLite database marked RCM1).
bool is_recman_file(const std::string& path);

}  // namespace recman

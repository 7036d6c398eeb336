// Which file a name given to the utility means, as the engine's Open finds it: the name
// itself (a recman file, a classic file, anything else), or the FILE.db of the common
// SQLite layout beside it. The commands read a classic file themselves only when no such
// FILE.db lies beside it, since the engine and a host's other engine would use that.
#pragma once

#include <string>

namespace recman_tools {

struct NamedFile {
  std::string path;     // the file an Open of the name uses (the name when Open refuses it)
  bool common = false;  // a file of the common SQLite layout
};

NamedFile named_file(const std::string& name);

// True when name is a classic Btrieve file with no file of the common layout beside it.
bool read_as_classic(const std::string& name);

// How a line names the file a name means: "" for the name itself in recman's layout,
// " (the common SQLite layout)" for a FILE.db given by its name, and
// " (GALMSG.db beside it, in the common SQLite layout)" for one beside the name.
std::string layout_words(const std::string& name);

// The name of the file of the common layout that a command makes for name: name itself
// when it ends in ".db" in any letter case (the user named the file), else FILE.db beside
// it, the name the other engine tries first.
std::string common_file_for(const std::string& name);

}  // namespace recman_tools

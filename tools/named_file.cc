// The file a name means, through the engine's own rules (recman/which_file.h).
#include "tools/named_file.h"

#include "recman/which_file.h"
#include "tools/classic_file.h"

namespace recman_tools {

// Finds out which file a name leads to and whether it is in the common SQLite layout, and words
// that for messages. named_file asks the engine, and layout_words builds on its answer. When
// which_file fails, the name comes back unchanged and not common.
NamedFile named_file(const std::string& name) {
  recman::ChosenFile chosen;
  std::string reason;
  if (recman::which_file(name, &chosen, &reason) != 0) return {name, false};
  const bool common =
      !chosen.own && (chosen.beside || !recman::common_candidates(chosen.path).empty());
  return {chosen.path, common};
}

// A classic file gives way when common_candidates finds anything for its name.
bool read_as_classic(const std::string& name) {
  return is_classic_file(name) && recman::common_candidates(name).empty();
}

std::string layout_words(const std::string& name) {
  NamedFile f = named_file(name);
  if (!f.common) return {};
  if (f.path == name) return " (the common SQLite layout)";
  return " (" + f.path + " beside it, in the common SQLite layout)";
}

std::string common_file_for(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Four characters after the last slash leave at least one before ".db", so "dir/.db" does not
  // count as having the extension.
  if (name.size() >= base + 4) {
    const std::string ext = name.substr(name.size() - 3);
    if ((ext[0] == '.') && (ext[1] == 'd' || ext[1] == 'D') && (ext[2] == 'b' || ext[2] == 'B'))
      return name;
  }
  return recman::common_name(name);
}

}  // namespace recman_tools

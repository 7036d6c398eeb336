// DOS names onto the host file system.
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace platform {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// DOS folds only the letters A-Z when it compares names.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// path and name with one slash between; an empty path is the current directory.
std::string join(const std::string& path, const std::string& name) {
  if (path.empty()) return name;
  if (path.back() == '/') return path + name;
  return path + "/" + name;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name ignoring case; the smallest in byte order when
// several do. Empty when there is none or the directory cannot be read.
std::string find_ignoring_case(const std::string& dir, const std::string& name) {
  std::string best;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!same_name_ignoring_case(entry, name)) continue;
    if (best.empty() || entry < std::string_view(best)) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

}  // namespace

std::optional<DosName> canonical_dos_name(std::string_view dos_name) {
  if (dos_name.empty()) return std::nullopt;
  if (dos_name.size() >= 2 && dos_name[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(dos_name[0]))) {
    return std::nullopt;
  }
  DosName result;
  result.absolute = is_separator(dos_name[0]);
  std::size_t pos = 0;
  while (pos < dos_name.size()) {
    std::size_t end = pos;
    while (end < dos_name.size() && !is_separator(dos_name[end])) ++end;
    std::string_view part = dos_name.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!result.components.empty() && result.components.back() != "..") {
        result.components.pop_back();
      } else if (!result.absolute) {
        result.components.emplace_back(part);
      }
      continue;
    }
    result.components.emplace_back(part);
  }
  return result;
}

std::optional<std::string> map_dos_path(std::string_view dos_name) {
  std::optional<DosName> name = canonical_dos_name(dos_name);
  if (!name) return std::nullopt;

  std::string path = name->absolute ? "/" : "";
  bool dir_exists = true;  // below a missing component nothing can be found
  for (const std::string& component : name->components) {
    std::string chosen = component;
    if (dir_exists && component != ".." && !exists(join(path, component))) {
      std::string found = find_ignoring_case(path.empty() ? "." : path, component);
      if (found.empty()) {
        dir_exists = false;
      } else {
        chosen = found;
      }
    }
    path = join(path, chosen);
  }
  if (path.empty()) path = ".";
  return path;
}

}  // namespace platform

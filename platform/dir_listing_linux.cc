// Directory reading on Linux: readdir for the names and kinds, lstat for the details.
#include <dirent.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/dir_listing.h"

namespace platform {
namespace {

// The mode comes from lstat, so a symbolic link ends up as other even when it points at a
// directory.
EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  return EntryKind::other;
}

// A path that already ends in a slash gets no second one: "/" and "a" give "/a", "in" and "a" give
// "in/a".
std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

bool scan_directory(const std::string& path,
                    const std::function<void(std::string_view name, EntryKind kind)>& each) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    // The kind comes with the name on most file systems (a listing of thousands of mail
    // files needs no lstat for each); where d_type is DT_UNKNOWN, lstat answers.
    EntryKind kind = EntryKind::other;
    if (e->d_type == DT_REG) {
      kind = EntryKind::regular;
    } else if (e->d_type == DT_DIR) {
      kind = EntryKind::directory;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      // An entry deleted since readdir returned it is left out; the scan goes on.
      if (::lstat(join(path, std::string(name)).c_str(), &st) != 0) continue;
      kind = kind_of(st.st_mode);
    }
    // name points into readdir's own buffer, which the next readdir may overwrite, so a callback
    // that keeps it must copy it.
    each(name, kind);
  }
  ::closedir(dir);
  return true;
}

std::optional<std::vector<DirEntry>> list_directory(const std::string& path) {
  std::vector<DirEntry> entries;
  const bool read = scan_directory(path, [&](std::string_view name, EntryKind kind) {
    entries.push_back({std::string(name), kind});
  });
  // An unreadable directory gives no value, while an empty one gives an empty vector.
  if (!read) return std::nullopt;
  return entries;
}

std::optional<EntryInfo> read_entry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  EntryInfo info{};
  info.kind = kind_of(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Only the owner's permission bit is tested, not whether this process may write.
  info.writable = (st.st_mode & S_IWUSR) != 0;
  std::tm local{};
  std::time_t t = st.st_mtime;
  ::localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become 2024 and 3.
  info.date = {static_cast<std::uint16_t>(local.tm_year + 1900),
               static_cast<std::uint8_t>(local.tm_mon + 1),
               static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_wday)};
  // tm_sec may be 60 at a leap second, which is stored as 59.
  info.time = {static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
               static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
  return info;
}

}  // namespace platform

// Directory entry changes on Linux: renameat2 with RENAME_NOREPLACE, and fsync of a
// directory descriptor.
#include "platform/dir_changes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_path.h"

namespace platform {
namespace {

bool (*refusal)(const char*) = nullptr;

// The host path of a name about to be made: its directory found as map_dos_path finds
// it, its last component as written. Looking that component up ignoring case would read
// the whole directory for every new name, and a file made is made under its own name.
std::optional<std::string> map_new_name(const char* dos_name) {
  std::string_view text(dos_name);
  std::size_t cut = text.find_last_of("\\/");
  std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return map_dos_path(text);
  std::optional<std::string> directory =
      map_dos_path(cut == std::string_view::npos ? "." : text.substr(0, cut == 0 ? 1 : cut));
  if (!directory) return std::nullopt;
  if (directory->back() != '/') *directory += '/';
  return *directory + std::string(last);
}

// renameat2 without replacing; paths relative to the descriptors.
bool rename_at(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: the run lock keeps other runs away, and the BBS never
  // makes names that are no DOS names, so a test just before the rename suffices there.
  struct stat st;
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return ::renameat(from_dir, from, to_dir, to) == 0;
}

bool sync_fd(int fd) {
  return ::fsync(fd) == 0;
}

}  // namespace

bool entry_exists(const char* dos_name) {
  std::optional<std::string> path = map_dos_path(dos_name);
  struct stat st;
  return path && ::lstat(path->c_str(), &st) == 0;
}

struct OpenDirectory {
  int fd;
  std::string dos_prefix;  // the DOS name and a backslash, for the seam
};

OpenDirectory* directory_open(const char* dos_dir) {
  std::optional<std::string> path = map_dos_path(*dos_dir != 0 ? dos_dir : ".");
  if (!path) return nullptr;
  int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string prefix = dos_dir;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';
  return new OpenDirectory{fd, prefix};
}

void directory_close(OpenDirectory* dir) {
  if (dir == nullptr) return;
  ::close(dir->fd);
  delete dir;
}

bool directory_rename_new(OpenDirectory* dir, const char* from, const char* to) {
  if (change_refused((dir->dos_prefix + from).c_str())) return false;
  return rename_at(dir->fd, from, dir->fd, to);
}

bool directory_remove(OpenDirectory* dir, const char* name) {
  if (change_refused((dir->dos_prefix + name).c_str())) return false;
  return ::unlinkat(dir->fd, name, 0) == 0;
}

bool directory_sync(OpenDirectory* dir) {
  return sync_fd(dir->fd);
}

bool rename_new(const char* from, const char* to) {
  if (change_refused(from)) return false;
  std::optional<std::string> source = map_dos_path(from);
  std::optional<std::string> target = map_new_name(to);
  if (!source || !target) return false;
  return rename_at(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str());
}

bool sync_directory(const char* dos_dir) {
  std::optional<std::string> path = map_dos_path(dos_dir);
  if (!path) return false;
  int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = sync_fd(fd);
  ::close(fd);
  return synced;
}

void set_change_refusal(bool (*refuse)(const char* dos_name)) {
  refusal = refuse;
}

bool change_refused(const char* dos_name) {
  return refusal != nullptr && refusal(dos_name);
}

}  // namespace platform

// Directory entry changes on Linux: renameat2 with RENAME_NOREPLACE, and fsync of a
// directory descriptor.
#include "platform/dir_changes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/file_calls.h"
#include "platform/open_directory.h"

namespace platform {
namespace {

bool (*refusal)(const char*) = nullptr;
int change_error = 0;  // errno of the last change that failed

// Keeps errno of a failed change; false.
bool failed(int error) {
  change_error = error;
  return false;
}

// Asks the seam; true when it refuses, as the system would for want of rights.
bool refused(const std::string& dos_name) {
  if (!change_refused(dos_name.c_str())) return false;
  change_error = EACCES;
  return true;
}

// The DOS name of an entry of a directory given by its DOS name ("" the current one).
std::string entry_of(const char* dos_dir, const char* name) {
  std::string path = dos_dir;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + name;
}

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
  if (file_calls().renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return failed(errno);
  // A file system without the flag: the run lock keeps other runs away, and the BBS never
  // makes names that are no DOS names, so a test just before the rename suffices there.
  struct stat st;
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return failed(EEXIST);
  if (errno != ENOENT) return failed(errno);
  return file_calls().renameat2(from_dir, from, to_dir, to, 0) == 0 || failed(errno);
}

bool sync_fd(int fd) {
  return file_calls().fsync(fd) == 0 || failed(errno);
}

}  // namespace

bool entry_exists(const char* dos_name) {
  std::optional<std::string> path = map_dos_path(dos_name);
  struct stat st;
  return path && ::lstat(path->c_str(), &st) == 0;
}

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
  if (refused(dir->dos_prefix + from)) return false;
  return rename_at(dir->fd, from, dir->fd, to);
}

bool directory_remove(OpenDirectory* dir, const char* name) {
  if (refused(dir->dos_prefix + name)) return false;
  return file_calls().unlinkat(dir->fd, name, 0) == 0 || failed(errno);
}

bool directory_sync(OpenDirectory* dir) {
  return sync_fd(dir->fd);
}

bool rename_new(const char* from, const char* to) {
  if (refused(from)) return false;
  std::optional<std::string> source = map_dos_path(from);
  std::optional<std::string> target = map_new_name(to);
  if (!source || !target) return failed(EINVAL);
  return rename_at(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str());
}

bool sync_directory(const char* dos_dir) {
  std::optional<std::string> path = map_dos_path(dos_dir);
  if (!path) return failed(EINVAL);
  int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  bool synced = sync_fd(fd);
  ::close(fd);
  return synced;
}

const char* change_error_text() {
  return std::strerror(change_error);
}

bool directory_probe(const char* dos_dir, const char* name) {
  if (refused(entry_of(dos_dir, name))) return false;
  std::optional<std::string> dir = map_dos_path(*dos_dir != 0 ? dos_dir : ".");
  if (!dir) return failed(EINVAL);
  // One name for every run: a probe that a run killed (or a power cut) left between making
  // and removing it is taken and removed by the next one, never left for good. Another
  // process probing at the same moment may remove it first.
  std::string probe = *dir + "/" + name;
  int fd = file_calls().open(probe.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  ::close(fd);
  return file_calls().unlinkat(AT_FDCWD, probe.c_str(), 0) == 0 || errno == ENOENT || failed(errno);
}

bool directory_writable(const char* dos_dir, const char* name) {
  if (refused(entry_of(dos_dir, name))) return false;
  std::optional<std::string> dir = map_dos_path(*dos_dir != 0 ? dos_dir : ".");
  if (!dir) return failed(EINVAL);
  return ::faccessat(AT_FDCWD, dir->c_str(), W_OK | X_OK, AT_EACCESS) == 0 || failed(errno);
}

bool file_writable(const char* dos_name) {
  if (refused(dos_name)) return false;
  std::optional<std::string> path = map_dos_path(dos_name);
  if (!path) return failed(EINVAL);
  return ::faccessat(AT_FDCWD, path->c_str(), W_OK, AT_EACCESS) == 0 || failed(errno);
}

void set_change_refusal(bool (*refuse)(const char* dos_name)) {
  refusal = refuse;
}

bool change_refused(const char* dos_name) {
  return refusal != nullptr && refusal(dos_name);
}

}  // namespace platform

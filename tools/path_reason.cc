// Looking at a path after a failure, to say what is wrong with it.
#include "tools/path_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace recman_tools {
namespace {

// Trailing and doubled slashes are ignored: "a/b/" gives "a", "/x" gives "/", and a bare "x" gives
// ".".
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_not_of('/');
  if (slash == std::string::npos) return "/";
  slash = path.rfind('/', slash);
  if (slash == std::string::npos) return ".";
  std::size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

// What is wrong with the directories above path, if anything: the first of them,
// from the top, that is missing or not a directory.
std::string parents_reason(const std::string& path) {
  std::string parent = parent_of(path);
  // The recursion ends here, since each call goes one directory up until it reaches "." or "/".
  if (parent == "." || parent == "/") return {};
  struct stat st;
  if (::stat(parent.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    std::string above = parents_reason(parent);
    return above.empty() ? parent + " is not a directory" : above;
  }
  // Saved because the stat calls in the recursion overwrite errno.
  int error = errno;
  // The directories further up are asked first: for "no/deeper/x.dat" with "no" missing, the
  // answer names "no", not "no/deeper".
  std::string above = parents_reason(parent);
  if (!above.empty()) return above;
  if (error == ENOENT) return "the directory " + parent + " does not exist";
  if (error == ENOTDIR) return parent + " is not a directory";
  return parent + ": " + std::strerror(error);
}

}  // namespace

std::string system_reason(const std::string& path, int error) {
  // Only these two errors can come from a directory on the way. When the parents are in order, the
  // file itself is missing and strerror says so.
  if (error == ENOENT || error == ENOTDIR) {
    std::string above = parents_reason(path);
    if (!above.empty()) return above;
  }
  if (error == EISDIR) return "it is a directory";
  return std::strerror(error);
}

std::string open_reason(const std::string& path, bool for_writing) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return system_reason(path, errno);
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  // Tries a real open, without O_CREAT, so a missing file is reported and not made.
  int fd = ::open(path.c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return system_reason(path, errno);
  ::close(fd);
  return {};
}

std::string create_reason(const std::string& path) {
  struct stat st;
  // An existing plain file is no reason against creating; the caller has to deal with it.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a directory";
  std::string above = parents_reason(path);
  if (!above.empty()) return above;
  std::string parent = parent_of(path);
  // Making an entry in a directory takes the right to write it and to search it.
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    return std::string(std::strerror(errno)) + " (directory " + parent + ")";
  return {};
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode together identify a file, so links and different spellings match. If either
  // path is missing the answer is false, even for equal strings.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string input_reason(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return system_reason(path, errno);
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  return {};
}

}  // namespace recman_tools

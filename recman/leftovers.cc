// Marks of connections, and the super-journals and marks that dead connections leave.
#include "recman/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "recman/creation_leftovers.h"
#include "recman/file_calls.h"

namespace recman {
namespace {

constexpr std::size_t kMarkNameLength = 8 + 6;  // ".recman-" and mkstemp's six characters
constexpr std::size_t kLongestSuperJournal = 1 << 20;
constexpr std::size_t kLongestName = 4096;  // SQLite's longest path on this system

bool same_file(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool is_mark_name(const std::string& name) {
  if (name.size() != kMarkNameLength || name.rfind(kMarkPrefix, 0) != 0) return false;
  for (std::size_t i = 8; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) {
      return false;
    }
  }
  return true;
}

std::uint32_t big_endian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

enum class Names { kNo, kYes, kUnknown };

// Whether the rollback journal at path is hot and has the file `super` as its
// super-journal. A journal whose first byte is zero is not hot: SQLite writes its header
// only once the journal is complete, and never plays back one without. SQLite writes the
// pointer at the journal's end: the name, its length (32 bits, big-endian), the sum of
// its bytes, and the journal's 8-byte magic; a pointer that does not check out is none,
// as SQLite's recovery takes it.
Names journal_names(const std::string& path, const struct stat& super) {
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? Names::kNo : Names::kUnknown;
  Names result = Names::kUnknown;
  struct stat st;
  unsigned char tail[16];
  if (fstat(fd, &st) == 0) {
    const off_t size = st.st_size;
    unsigned char first = 0;
    if (size < 16) {
      result = Names::kNo;
    } else if (pread(fd, &first, 1, 0) != 1) {
      result = Names::kUnknown;
    } else if (first == 0) {
      result = Names::kNo;
    } else if (pread(fd, tail, 16, size - 16) == 16) {
      std::uint32_t length = big_endian32(tail);
      std::uint32_t sum = big_endian32(tail + 4);
      result = Names::kNo;
      if (std::memcmp(tail + 8, kMagic, 8) == 0 && length > 0 && length < kLongestName &&
          length <= size - 16) {
        std::string name(length, '\0');
        if (pread(fd, name.data(), length, size - 16 - length) != static_cast<ssize_t>(length)) {
          result = Names::kUnknown;
        } else {
          // The sum as SQLite forms it, over the name's chars.
          for (char c : name) sum -= static_cast<std::uint32_t>(static_cast<int>(c));
          name.resize(std::strlen(name.c_str()));
          struct stat named;
          if (sum == 0 && stat(name.c_str(), &named) == 0) {
            if (named.st_dev == super.st_dev && named.st_ino == super.st_ino) result = Names::kYes;
          } else if (sum == 0 && errno != ENOENT) {
            result = Names::kUnknown;
          }
        }
      }
    }
  }
  close(fd);
  return result;
}

// True while SQLite's recovery may still need the super-journal at path: a journal that
// it lists, or a journal in its directory, names it; or that cannot be told.
bool still_needed(const std::string& path, const std::string& dir,
                  const std::vector<std::string>& journals) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;
  struct stat st;
  std::string content;
  bool read_all =
      fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) <= kLongestSuperJournal;
  if (read_all) {
    content.resize(static_cast<std::size_t>(st.st_size));
    read_all = pread(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
  }
  close(fd);
  if (!read_all) return true;
  // Its content: the child journals' names, each ended by a zero byte. After a power loss
  // at a durability that does not sync, the list may be short; the journals of the
  // directory are looked at as well.
  std::vector<std::string> children;
  for (std::size_t at = 0; at < content.size();) {
    std::size_t end = content.find('\0', at);
    if (end == std::string::npos) end = content.size();
    if (end > at) children.push_back(content.substr(at, end - at));
    at = end + 1;
  }
  for (const std::string& j : journals) children.push_back(dir + "/" + j);
  for (const std::string& child : children) {
    if (journal_names(child, st) != Names::kNo) return true;
  }
  return false;
}

bool untouched_for(const std::string& path, std::chrono::seconds age) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime) >=
         age;
}

}  // namespace

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool journal_is_headless(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  unsigned char first = 1;
  ssize_t got = pread(fd, &first, 1, 0);
  close(fd);
  return got == 0 || (got == 1 && first == 0);
}

bool make_mark(const std::string& dir, std::string* path, int* fd) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string name = dir + "/" + kMarkPrefix + "XXXXXX";
    int f = file_calls().mkostemp(name.data(), O_CLOEXEC);
    if (f < 0) return false;
    // Readable by all, so that another user's engine can tell whether it is still held.
    fchmod(f, 0644);
    // Another engine may remove the name between mkstemp and flock, taking it for the
    // mark of a dead connection: the mark counts once it is locked under its name. A
    // file system without flock keeps marks that nobody can prove dead.
    while (flock(f, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (same_file(f, name)) {
      *path = name;
      *fd = f;
      return true;
    }
    close(f);
  }
  return false;
}

void drop_mark(const std::string& path, int fd) {
  file_calls().unlink(path.c_str());
  close(fd);
}

void remove_leftovers(const std::string& dir, const std::string& own_mark) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::map<std::string, std::vector<std::string>> by_mark;  // super-journals by mark name
  std::vector<std::string> journals, creations;
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0) {
      journals.push_back(name);
    }
    if (is_creation_name(name)) creations.push_back(name);
    if (name.rfind(kMarkPrefix, 0) != 0) continue;
    std::size_t mj = name.find("-mj", kMarkNameLength);
    if (is_mark_name(name)) {
      by_mark[name];
    } else if (mj == kMarkNameLength && is_mark_name(name.substr(0, mj))) {
      by_mark[name.substr(0, mj)].push_back(name);
    }
  }
  closedir(d);

  for (const auto& [mark, supers] : by_mark) {
    const std::string mark_path = dir + "/" + mark;
    if (mark_path == own_mark) continue;
    // The lock proves the connection gone; without a mark only age does.
    int fd = open(mark_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno != ENOENT) continue;
    const bool unmarked = fd < 0;
    if (!unmarked && (flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_file(fd, mark_path))) {
      close(fd);
      continue;
    }
    bool all_gone = true;
    for (const std::string& super : supers) {
      const std::string path = dir + "/" + super;
      if ((unmarked && !untouched_for(path, kUnmarkedGrace)) || still_needed(path, dir, journals) ||
          (file_calls().unlink(path.c_str()) != 0 && errno != ENOENT)) {
        all_gone = false;
      }
    }
    if (unmarked) continue;
    // A mark goes last, so that no new connection takes its name while a super-journal
    // of the dead one is still there.
    if (all_gone) file_calls().unlink(mark_path.c_str());
    close(fd);
  }
  remove_dead_creations(dir, creations, journals);
}

}  // namespace recman

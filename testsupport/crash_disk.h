// For the crash model (testsupport/CRASH_MODEL.md): a directory tree held in memory, read
// from the disk and written back, compared, and hashed. Each file is an inode of the
// model's own numbering, so that two names of one file (a hard link) stay one file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace crash {

struct Disk {
  // Each directory (root-relative, "" the root) with its entries: name -> inode. Every
  // directory of the tree is a key, also an empty one; subdirectories are not entries.
  std::map<std::string, std::map<std::string, std::uint32_t>> dirs;
  std::map<std::uint32_t, std::string> files;  // inode -> content
};

inline std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// The directory and the name of a root-relative path.
inline void split(const std::string& path, std::string* dir, std::string* name) {
  std::size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace disk_detail {

inline bool read_whole(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out->clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

inline bool write_whole(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && at == bytes.size();
}

// Removes everything below path (not path itself).
inline void empty_directory(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    std::string p = path + "/" + n;
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      empty_directory(p);
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
}

inline bool read_tree(const std::string& root, const std::string& dir, Disk* disk,
                      std::map<std::pair<dev_t, ino_t>, std::uint32_t>* seen,
                      std::uint32_t* next_inode, std::string* fault) {
  disk->dirs[dir];
  std::string path = dir.empty() ? root : root + "/" + dir;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) {
    *fault = "cannot read " + path;
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    std::string p = path + "/" + n;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;  // went meanwhile
    if (S_ISDIR(st.st_mode)) {
      if (!read_tree(root, join(dir, n), disk, seen, next_inode, fault)) return false;
    } else if (S_ISREG(st.st_mode)) {
      auto [it, added] = seen->emplace(std::make_pair(st.st_dev, st.st_ino), *next_inode);
      if (added) {
        ++*next_inode;
        if (!read_whole(p, &disk->files[it->second])) {
          *fault = "cannot read " + p;
          return false;
        }
      }
      disk->dirs[dir][n] = it->second;
    } else {
      *fault = p + " is neither a file nor a directory";
      return false;
    }
  }
  return true;
}

}  // namespace disk_detail

// The tree under root as it is on the disk, its inodes numbered from *next_inode on
// (which is advanced). False with the reason in fault when it cannot be read whole.
inline bool read_disk(const std::string& root, Disk* disk, std::uint32_t* next_inode,
                      std::string* fault) {
  std::map<std::pair<dev_t, ino_t>, std::uint32_t> seen;
  *disk = Disk{};
  return disk_detail::read_tree(root, "", disk, &seen, next_inode, fault);
}

// Puts the tree at root, in place of all that was there: directories, files, and hard
// links for the further names of one inode. Files in the directories named in aged get
// a modification time an hour back (mail files older than any settle time); the others
// now. False when a file could not be written.
inline bool write_disk(const Disk& disk, const std::string& root,
                       const std::set<std::string>& aged = {}) {
  disk_detail::empty_directory(root);
  std::map<std::uint32_t, std::string> written;  // inode -> its first path
  const timespec back[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  for (const auto& [dir, entries] : disk.dirs) {
    std::string dir_path = dir.empty() ? root : root + "/" + dir;
    if (!dir.empty() && ::mkdir(dir_path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    for (const auto& [name, inode] : entries) {
      std::string path = dir_path + "/" + name;
      auto first = written.find(inode);
      if (first != written.end()) {
        if (::link(first->second.c_str(), path.c_str()) != 0) return false;
        continue;
      }
      auto content = disk.files.find(inode);
      if (!disk_detail::write_whole(path, content == disk.files.end() ? "" : content->second))
        return false;
      if (aged.count(dir)) ::utimensat(AT_FDCWD, path.c_str(), back, 0);
      written[inode] = path;
    }
  }
  return true;
}

// Where two trees differ, by name and content (inode numbers aside, though two names of
// one inode must be two names of one inode in both); empty when they do not.
inline std::string difference(const Disk& a, const Disk& b) {
  if (a.dirs.size() != b.dirs.size()) return "different directories";
  for (auto ia = a.dirs.begin(), ib = b.dirs.begin(); ia != a.dirs.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return "directory " + ia->first + " against " + ib->first;
    std::map<std::uint32_t, std::uint32_t> inodes;
    for (const auto& [name, inode] : ia->second) {
      auto other = ib->second.find(name);
      std::string path = join(ia->first, name);
      if (other == ib->second.end()) return path + " is only in the first";
      if (inodes.emplace(inode, other->second).first->second != other->second)
        return path + " is another file's name in one of them";
      auto ca = a.files.find(inode), cb = b.files.find(other->second);
      std::string xa = ca == a.files.end() ? "" : ca->second;
      std::string xb = cb == b.files.end() ? "" : cb->second;
      if (xa != xb)
        return path + " differs (" + std::to_string(xa.size()) + " bytes against " +
               std::to_string(xb.size()) + ")";
    }
    for (const auto& [name, inode] : ib->second) {
      if (!ia->second.count(name)) return join(ia->first, name) + " is only in the second";
    }
  }
  return {};
}

// A hash of the tree's names and contents, to tell states already judged.
inline std::uint64_t fingerprint(const Disk& disk) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view s) {
    h = (h ^ std::hash<std::string_view>{}(s)) * 1099511628211ull + s.size();
  };
  for (const auto& [dir, entries] : disk.dirs) {
    mix(dir);
    for (const auto& [name, inode] : entries) {
      mix(name);
      auto content = disk.files.find(inode);
      mix(content == disk.files.end() ? std::string_view() : std::string_view(content->second));
    }
  }
  return h;
}

}  // namespace crash

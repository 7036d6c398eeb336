// The files that Creates which died left under their temporary names.
//
// Which of them go. A file under Create's temporary name goes only while nobody holds it
// (neither a Create's flock nor an SQLite lock of another program's connection) and only
// when its content shows that it holds nothing any program committed:
// - it is empty, or its head (the place of SQLite's 100-byte header) is zero bytes only:
//   a cut took the header of the first page that Create was writing;
// - it begins with SQLite's header and is shorter than one page of the size the header
//   gives: SQLite writes whole pages, so no complete database is that short;
// - it begins with SQLite's header, and beside it lies a hot rollback journal that gives
//   the file's size before its transaction as zero pages: SQLite's own recovery would
//   truncate the file to nothing, so whatever it holds is a transaction that never
//   committed into a new file. Create lays its file out in one transaction over an empty
//   file and (at every durability but off) makes that journal durable before it writes a
//   byte of the file, so every state that a power cut leaves of its pages, a first page
//   kept only in its header sector among them, comes with such a journal;
// - it is what Create makes, whole: a record-manager file (marked RCM1), or a file of the
//   common layout (its first page describes metadata_t, the first table Create makes).
// A complete SQLite database of another program is none of these: it is at least a page
// long, a hot journal beside it gives the pages it had, and its schema is its own; it
// stays, as does every file that is not SQLite's. A file whose Create itself ran under a
// temporary name (recman convert makes its file so) goes whatever it holds: no other
// program gives that name.
#include "recman/creation_leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "recman/file_calls.h"
#include "recman/own/schema.h"

namespace recman {
namespace {

constexpr off_t kPendingByte = 0x40000000;  // SQLite's lock bytes: pending, reserved, shared
constexpr off_t kLockBytes = 2 + 510;
constexpr std::size_t kHeaderSize = 100;
const unsigned char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
const unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

std::uint32_t big_endian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool same_file(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// True when the file at path is held: by a Create (flock), or by another process's SQLite
// connection (its POSIX locks on the lock bytes). Takes the flock when it is free.
bool held(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return true;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kPendingByte;
  probe.l_len = kLockBytes;
  return fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// True when the journal at path is hot and says the file had no pages before its
// transaction: its header's magic, and zero at offset 16 (the size in pages).
bool journal_of_a_new_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  unsigned char header[20];
  const bool read = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  close(fd);
  return read && std::memcmp(header, kJournalMagic, 8) == 0 && big_endian32(header + 16) == 0;
}

// True when the open file at path holds nothing committed, or only what Create makes
// (the rule above).
bool made_by_create(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (st.st_size == 0) return true;
  unsigned char page[4096];
  const ssize_t got = pread(fd, page, sizeof page, 0);
  if (got <= 0) return false;
  const std::size_t head = std::min<std::size_t>(static_cast<std::size_t>(got), kHeaderSize);
  if (std::all_of(page, page + head, [](unsigned char c) { return c == 0; })) return true;
  if (std::memcmp(page, kSqliteMagic, std::min<std::size_t>(head, sizeof kSqliteMagic)) != 0)
    return false;
  if (st.st_size < 512) return true;
  // The page size: 512 to 32768 as such, 1 for 65536.
  const std::uint32_t given = static_cast<std::uint32_t>(page[16]) << 8 | page[17];
  const std::uint32_t page_size = given == 1 ? 65536 : given;
  if (page_size >= 512 && (page_size & (page_size - 1)) == 0 && st.st_size < page_size) return true;
  if (journal_of_a_new_file(path + "-journal")) return true;
  if (got < 72) return false;
  if (big_endian32(page + 68) == static_cast<std::uint32_t>(kApplicationId)) return true;
  static const char kCommon[] = "CREATE TABLE metadata_t(";
  const char* text = reinterpret_cast<const char*>(page);
  const char* end = text + got;
  return std::search(text, end, kCommon, kCommon + sizeof kCommon - 1) != end;
}

// True for the temporary file of a Create whose own target is a temporary name.
bool is_nested_creation_name(const std::string& name) {
  if (!is_creation_name(name)) return false;
  return is_creation_name(name.substr(0, name.rfind(".new-")));
}

}  // namespace

bool is_creation_name(const std::string& name) {
  std::size_t at = name.rfind(".new-");
  if (at == std::string::npos || at == 0 || at + 5 == name.size()) return false;
  std::size_t end = name.size();
  if (end - at > 8 && name.compare(end - 3, 3, ".db") == 0) end -= 3;
  for (std::size_t i = at + 5; i < end; ++i) {
    char c = name[i];
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

void remove_dead_creations(const std::string& dir, const std::vector<std::string>& creations,
                           const std::vector<std::string>& journals) {
  for (const std::string& name : creations) {
    const std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (!held(fd) && same_file(fd, path) &&
        (is_nested_creation_name(name) || made_by_create(fd, path))) {
      file_calls().unlink((path + "-journal").c_str());
      file_calls().unlink(path.c_str());
    }
    close(fd);
  }
  for (const std::string& journal : journals) {
    const std::string stem = journal.substr(0, journal.size() - 8);
    if (!is_creation_name(stem)) continue;
    // A live Create's file is there for as long as its journal is.
    struct stat st;
    if (stat((dir + "/" + stem).c_str(), &st) != 0 && errno == ENOENT) {
      file_calls().unlink((dir + "/" + journal).c_str());
    }
  }
}

}  // namespace recman

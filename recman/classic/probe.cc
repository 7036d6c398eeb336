// The first bytes of a file, and the line that refuses a classic file to the engine.
#include "recman/classic/probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>

#include "recman/classic/control.h"

namespace recman::classic {

// Recognises a classic file by its first 16 bytes and words the refusal that tells how to convert
// it. open_refusal asks classic_file_version first and, for a classic file, builds the commands
// from the path and its backup_name, both quoted by shell_word. A file that cannot be opened or is
// shorter than 16 bytes counts as version 0, which gives an empty refusal.
int classic_file_version(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
  // Linux can refuse O_NOATIME with EPERM to a user who does not own the file, though plain
  // reading is allowed.
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint8_t first[16];
  ssize_t got;
  do {
    got = ::pread(fd, first, sizeof first, 0);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof first) ? classic_version(first, sizeof first) : 0;
}

std::string backup_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot in a directory name or at the start of the file name begins no extension: "a.d/data" and
  // "a/.data" just get .btr added.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return path + ".btr";
  std::string extension = path.substr(dot + 1);
  bool lower = false;
  // One lower-case letter is enough: "x.Dat" gives "x.btr", "x.DAT" gives "x.BTR".
  for (char c : extension) lower = lower || std::islower(static_cast<unsigned char>(c));
  std::string folded;
  for (char c : extension) folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (folded == "BTR") return path + (lower ? ".old" : ".OLD");
  return path.substr(0, dot) + (lower ? ".btr" : ".BTR");
}

std::string shell_word(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                      std::string_view("/._-+,:@%=").find(c) != std::string_view::npos);
  if (plain) return path;
  std::string out = "'";
  // Within single quotes only the quote itself is special to the shell, so each one closes the
  // string, adds an escaped quote and opens it again.
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string open_refusal(const std::string& path) {
  int version = classic_file_version(path);
  if (version == 0) return {};
  const std::string kept = shell_word(backup_name(path)), file = shell_word(path);
  return "a classic Btrieve " + std::to_string(version) +
         ".x file, which the record manager does not open (only the recman utility reads it); "
         "convert it, keeping the classic file: mv " +
         file + " " + kept + " && recman convert " + kept + " " + file;
}

}  // namespace recman::classic

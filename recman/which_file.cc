// Resolving the name given to Open and Create: recman's own file, or the common layout's
// FILE.db beside it.
#include "recman/which_file.h"

#include <dirent.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "recman/leftovers.h"
#include "recman/own/schema.h"
#include "recman/recman.h"
#include "recman/status.h"

namespace recman {
namespace {

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stem_of(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string beside(const std::string& path, const std::string& name) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// What the first bytes and the tables of a file say it is.
struct Peek {
  bool sqlite = false;  // an SQLite database
  bool recman = false;  // marked as a recman file
  bool common = false;  // with the common layout's metadata_t (or a schema that cannot be read)
};

// Looks at the file through a read-only SQLite connection of its own, which reads without
// writing anything: and unlike a plain open and close of the file, which would drop every
// lock the process holds on it, SQLite keeps the locks that another connection of the
// process holds. The tables are read only when schema is true.
Peek peek(const std::string& path, bool schema) {
  Peek p;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return p;
  }
  sqlite3_file* file = nullptr;
  unsigned char header[72] = {};
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
      file->pMethods && file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK &&
      std::memcmp(header, "SQLite format 3", 16) == 0) {
    p.sqlite = true;
    const std::uint32_t id = static_cast<std::uint32_t>(header[68]) << 24 |
                             static_cast<std::uint32_t>(header[69]) << 16 |
                             static_cast<std::uint32_t>(header[70]) << 8 | header[71];
    p.recman = id == static_cast<std::uint32_t>(kApplicationId);
  }
  if (schema && p.sqlite && !p.recman) {
    sqlite3_busy_timeout(db, 100);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'metadata_t'", -1, &st,
        nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    // A schema that cannot be read now (locked, a journal to play back) may well be one.
    p.common = rc != SQLITE_DONE;
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return p;
}

}  // namespace

std::string common_name(const std::string& path) {
  return beside(path, stem_of(name_of(path)) + ".db");
}

std::vector<std::string> common_candidates(const std::string& path) {
  const std::string wanted = stem_of(name_of(path)) + ".db";
  std::vector<std::string> found;
  DIR* dir = opendir(directory_of(path).c_str());
  if (dir == nullptr) return found;
  while (const dirent* e = readdir(dir)) {
    if (!same_ignoring_case(e->d_name, wanted)) continue;
    const std::string candidate = beside(path, e->d_name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && peek(candidate, true).common)
      found.push_back(candidate);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

bool is_recman_file(const std::string& path) {
  return peek(path, false).recman;
}

std::int16_t which_file(const std::string& path, ChosenFile* chosen, std::string* reason) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT && errno != ENOTDIR) return errno_status(errno);
  if (exists && S_ISDIR(st.st_mode)) return kFileNotFound;
  std::vector<std::string> candidates = common_candidates(path);
  const bool own = exists && S_ISREG(st.st_mode) && is_recman_file(path);
  if (own) {
    // A recman file named like a FILE.db is no candidate beside itself.
    std::erase_if(candidates, [&](const std::string& c) {
      struct stat cs;
      return ::stat(c.c_str(), &cs) == 0 && same_file(cs, st);
    });
    if (!candidates.empty()) {
      *reason = path + " is a recman file, and " + candidates[0] +
                " beside it is the file an engine of the common SQLite layout keeps for that "
                "name: one program would use the one, another the other. Keep one of them "
                "(move the other away)";
      return kInvalidFileName;
    }
    *chosen = ChosenFile{path, st, false, true};
    return kSuccess;
  }
  if (candidates.size() > 1) {
    *reason = candidates[0] + " and " + candidates[1] + " both lie beside " + path +
              ": an engine of the common SQLite layout takes one or the other by the letter "
              "case of the name it is given, so recman takes neither. Keep the one the host "
              "uses (move the other away)";
    return kInvalidFileName;
  }
  if (candidates.size() == 1) {
    ChosenFile db{candidates[0], {}, true, false};
    if (::stat(db.path.c_str(), &db.st) != 0) return errno_status(errno);
    db.beside = !exists || !same_file(db.st, st);
    if (db.beside && exists && later(st.st_mtim, db.st.st_mtim)) {
      *reason =
          path + " is newer than " + db.path +
          ": an engine of the common SQLite layout would make " + db.path + " again from " + path +
          " at its next open, throwing away whatever was written into it, so "
          "recman uses neither. If the host uses " +
          db.path + ", move " + path + " away; if " + path +
          " holds the host's records, let the host's engine make " + db.path + " from it first";
      return kAccessDenied;
    }
    *chosen = db;
    return kSuccess;
  }
  if (!exists) return kFileNotFound;
  *chosen = ChosenFile{path, st, false, false};
  return kSuccess;
}

}  // namespace recman

namespace recman {

std::string file_for_name(const std::string& name) {
  ChosenFile chosen;
  std::string reason;
  return which_file(name, &chosen, &reason) == kSuccess ? chosen.path : std::string();
}

}  // namespace recman

// The target of a convert: its name, the refusals of the engine's rules, and the
// temporary file it is made in.
#include "tools/convert_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recman/file_calls.h"
#include "recman/leftovers.h"
#include "recman/recman.h"
#include "recman/which_file.h"
#include "tools/engine_file.h"
#include "tools/named_file.h"
#include "tools/path_reason.h"

namespace recman_tools {
namespace {

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cut is at the last dot, so "A.B.db" gives "A.B". A name whose only dot comes first, such as
// ".db", stays whole, so that a stem does not come out empty for it.
std::string stem_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Folds only A to Z, whatever the locale; other bytes must match exactly. Since folding keeps the
// length, names of different sizes can be told apart at once.
bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The recman files beside path whose names an engine of the common layout would take for
// path's FILE.db: those of the same stem in any letter case.
std::string recman_file_of_stem(const std::string& path, const std::string& except) {
  const std::string dir = recman::directory_of(path);
  const std::string stem = stem_of(name_of(path));
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (const dirent* e = readdir(d)) {
    if (!same_ignoring_case(stem_of(e->d_name), stem)) continue;
    const std::string candidate = dir + "/" + e->d_name;
    // The target is left out both by its spelling and by same_file, so that under --replace a
    // recman file already at the target does not count as its own rival.
    if (candidate == except || same_file(candidate, except)) continue;
    if (recman::is_recman_file(candidate)) {
      found = candidate;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

ConvertTarget convert_target(const std::string& name, TargetLayout layout) {
  // In the common layout "NEW.DAT" becomes a path ending in "NEW.db", while name keeps the user's
  // spelling.
  return {name, layout == TargetLayout::kCommon ? common_file_for(name) : name, layout};
}

std::string target_refusal(const ConvertTarget& t, const std::string& source, bool replace) {
  struct stat st;
  // lstat looks at the name itself, so a symbolic link whose target is gone still counts as a file
  // there. rename and link treat the name the same way.
  const bool exists = ::lstat(t.path.c_str(), &st) == 0;
  // This test comes before the one for an existing file, so --replace cannot make a convert
  // overwrite its own source. The source is compared as given and as named_file resolves it,
  // because FILE.DAT may stand for the FILE.db beside it.
  if (same_file(t.path, source) || same_file(t.path, named_file(source).path))
    return t.path + " is the file converted: convert into a new name, then move it in place";
  if (exists && S_ISDIR(st.st_mode)) return t.path + ": it is a directory";
  if (exists && !replace)
    return status_message(t.path, "Create", recman::kFileExists) + ": --replace replaces it";
  for (const std::string& c : recman::common_candidates(t.path)) {
    if (c == t.path || same_file(c, t.path)) continue;
    if (t.layout == TargetLayout::kCommon)
      return c + " lies beside " + t.path +
             ": an engine of the common SQLite layout would take one or the other by the "
             "letter case of the name it is given. Move " +
             c + " away first";
    return c + " lies beside " + t.path +
           ": an engine of the common SQLite layout keeps that file for the name, and recman "
           "would take it in place of the recman file. Move " +
           c + " away first (or convert into another name)";
  }
  if (t.layout == TargetLayout::kCommon) {
    const std::string own = recman_file_of_stem(t.path, t.path);
    if (!own.empty())
      return own + " is a recman file, and " + t.path +
             " beside it would be the file an engine of the common SQLite layout keeps for that "
             "name: the two would stand for one file. Move " +
             own + " away first (or convert into another name)";
  }
  return {};
}

TempFile::TempFile(const ConvertTarget& target) : target_(target.path) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char suffix[48];
  // With process id 0x1234 and 255 nanoseconds, a target NEW.db of the common layout gets
  // "NEW.db.new-1234ff.db". The file lies in the target's directory because rename and link work
  // only within one file system.
  std::snprintf(suffix, sizeof suffix, ".new-%x%lx", static_cast<unsigned>(getpid()),
                static_cast<unsigned long>(now.tv_nsec));
  path_ = target.path + suffix + (target.layout == TargetLayout::kCommon ? ".db" : "");
}

// The descriptor is closed last, so the lock taken by hold lasts until both names are gone. Once
// placed_ is set, path_ no longer names the file and nothing is removed.
TempFile::~TempFile() {
  if (!placed_) {
    recman::file_calls().unlink((path_ + "-journal").c_str());
    recman::file_calls().unlink(path_.c_str());
  }
  if (fd_ >= 0) ::close(fd_);
}

bool TempFile::hold(std::string& error) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0 && flock(fd_, LOCK_EX) == 0) {
    struct stat mine, named;
    // flock can wait, and the file may be unlinked or replaced between the open and the lock.
    // Equal device and inode numbers show that the locked file is still the one path_ names. The
    // descriptor stays open because the lock ends with it.
    if (fstat(fd_, &mine) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      return true;
  }
  error = path_ +
          ": the file made for the convert went before it could be filled (another "
          "program took it for a leftover); run the convert again";
  return false;
}

bool TempFile::put_in_place(bool replace, std::string& error) {
  const recman::FileCalls& calls = recman::file_calls();
  // A journal left by an earlier file of the name would be played into the new one.
  calls.unlink((target_ + "-journal").c_str());
  int result;
  if (replace) {
    result = calls.rename(path_.c_str(), target_.c_str());
  } else {
    // link refuses a file that appeared meanwhile, as Create does.
    result = calls.link(path_.c_str(), target_.c_str());
    // After link the file has two names; dropping the temporary one leaves just the target. This
    // unlink runs only on success, so errno below still belongs to the failed rename or link.
    if (result == 0) calls.unlink(path_.c_str());
  }
  if (result != 0) {
    error = errno == EEXIST
                ? status_message(target_, "Create", recman::kFileExists) + ": --replace replaces it"
                : target_ + ": " + system_reason(target_, errno);
    return false;
  }
  // Set as soon as the target has the file, so the destructor leaves it alone from here on.
  placed_ = true;
  int dir = ::open(recman::directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The new name is an entry of the directory, and only syncing the directory makes that entry
    // last through a crash.
    calls.fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace recman_tools

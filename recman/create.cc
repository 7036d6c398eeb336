// Create: a new file is laid out under a temporary name beside its final one and then
// put in place in one step, so that no half-made file ever carries the name.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "recman/common/common_layout.h"
#include "recman/engine_impl.h"
#include "recman/file_calls.h"
#include "recman/filespec.h"
#include "recman/leftovers.h"
#include "recman/own/schema.h"
#include "recman/status.h"
#include "recman/which_file.h"

namespace recman {
namespace {

void sync_directory_of(const std::string& path) {
  int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    file_calls().fsync(fd);
    ::close(fd);
  }
}

// Makes an empty file of a fresh name beside path and returns its descriptor (or -1 with
// errno). Unlike mkstemp's 0600 it asks for 0666, so that the process's umask decides who
// may use the file, as for any file a program makes: a BBS that runs as another user of
// the group must be able to open what the sysop created. The file is locked (flock) for
// as long as the descriptor stays open, so that it is not taken for the leftover of a
// Create that died (leftovers.h); it counts once it is locked under its name.
int make_temp_file(const std::string& path, std::string* temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".new-%x%x%lx", static_cast<unsigned>(getpid()), counter++,
                  static_cast<unsigned long>(now.tv_nsec));
    *temp = path + suffix;
    int fd = file_calls().open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fd;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat mine, named;
    if (fstat(fd, &mine) == 0 && ::stat(temp->c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

std::int16_t create_status(int error) {
  std::int16_t status = errno_status(error);
  if (status == kDiskFull || status == kInvalidFileName) return status;
  return kCreateIoError;
}

}  // namespace

std::int16_t create_target(const std::string& name, FileLayout layout, bool replace,
                           std::string* target, std::string* reason) {
  std::vector<std::string> beside = common_candidates(name);
  struct stat st;
  const bool exists = ::stat(name.c_str(), &st) == 0;
  auto is_itself = [&](const std::string& c) {
    struct stat cs;
    return exists && ::stat(c.c_str(), &cs) == 0 && cs.st_dev == st.st_dev &&
           cs.st_ino == st.st_ino;
  };
  if (layout == FileLayout::kOwn) {
    std::erase_if(beside, is_itself);
    if (!beside.empty()) {
      *reason = beside[0] + " lies beside " + name +
                ": an engine of the common SQLite layout keeps that file for the name, and a "
                "recman file beside it would make two files of one name. Move it away first";
      return kFileExists;
    }
    *target = name;
    return kSuccess;
  }
  if (beside.size() > 1) {
    *reason = beside[0] + " and " + beside[1] + " both lie beside " + name +
              ": recman does not choose one to create over. Keep one of them (move the other "
              "away)";
    return kInvalidFileName;
  }
  *target = beside.empty() ? common_name(name) : beside[0];
  if (exists && !is_itself(*target)) {
    if (is_recman_file(name)) {
      *reason = name +
                " is a recman file: a file of the common layout beside it would make two "
                "files of one name. Move it away first";
      return kFileExists;
    }
    // As the other engine does: an existing .DAT is kept, but not created over unasked.
    if (!replace) return kFileExists;
  }
  return kSuccess;
}

std::int16_t create_file(const std::string& path, const std::uint8_t* data, std::size_t length,
                         bool replace, Durability durability, FileLayout layout) {
  FileSpec spec;
  if (std::int16_t status = parse_file_spec(data, length, &spec)) return status;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!replace) return kFileExists;
    if (S_ISDIR(st.st_mode)) return kCreateIoError;
  }

  // What earlier Creates and connections that died left here goes first.
  remove_leftovers(directory_of(path), std::string());
  std::string temp;
  int fd = make_temp_file(path, &temp);
  if (fd < 0) return create_status(errno);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    const char* sync =
        durability == Durability::kOff ? "PRAGMA synchronous = OFF" : "PRAGMA synchronous = FULL";
    rc = sqlite3_exec(db, sync, nullptr, nullptr, nullptr);
  }
  std::int16_t refused = kSuccess;
  if (rc == SQLITE_OK && layout == FileLayout::kCommon) {
    refused = common::CommonLayout::lay_out(db, spec, &rc);
  } else if (rc == SQLITE_OK) {
    rc = create_schema(db, spec);
  }
  sqlite3_close(db);
  if (refused) {
    file_calls().unlink(temp.c_str());
    ::close(fd);
    return refused;
  }
  if (rc != SQLITE_OK) {
    file_calls().unlink(temp.c_str());
    ::close(fd);
    std::int16_t status = sqlite_status(rc);
    return status == kDiskFull ? kDiskFull : kCreateIoError;
  }

  // A journal left by an earlier file of this name would be played into the new one.
  std::string journal = path + "-journal";
  file_calls().unlink(journal.c_str());
  int result = 0;
  if (replace) {
    result = file_calls().rename(temp.c_str(), path.c_str());
  } else {
    // link refuses an existing name, so a file made meanwhile by someone else is kept.
    result = file_calls().link(temp.c_str(), path.c_str());
    if (result != 0 && errno != EEXIST && ::lstat(path.c_str(), &st) != 0) {
      result = file_calls().rename(temp.c_str(), path.c_str());  // a file system without hard links
    }
  }
  int error = errno;
  file_calls().unlink(temp.c_str());
  ::close(fd);
  if (result != 0) return error == EEXIST ? std::int16_t{kFileExists} : create_status(error);
  sync_directory_of(path);
  return kSuccess;
}

}  // namespace recman

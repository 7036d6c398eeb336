// Writing the output under a temporary name and putting it in place.
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/path_reason.h"

namespace recman_tools {

OutputFile::~OutputFile() {
  abandon();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  temp_.clear();
  struct stat st;
  // lstat looks at a symbolic link itself, not at its target, so a link takes the direct branch
  // below and is not replaced by the rename in commit.
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error = path + ": it is a directory";
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // temp_ stays empty here, which tells commit and abandon to skip the sync, the rename and the
    // removal.
    stream_ = std::fopen(path.c_str(), "wb");
    if (!stream_) error = path + ": " + system_reason(path, errno);
    return stream_ != nullptr;
  }
  int fd = -1;
  // O_EXCL refuses a name already taken, so a leftover "out.seq.part123-0" leads to "-1", up to
  // 100 tries. Another error ends the loop at once.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp_ = path + ".part" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = path + ": " + system_reason(path, errno);
    temp_.clear();
    return false;
  }
  if (exists) fchmod(fd, st.st_mode & 07777);  // a saved file keeps its rights
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  return true;
}

// Needs a stream from a successful open.
bool OutputFile::commit(std::string& error) {
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // The sync comes before the rename, so that the final name does not replace an earlier file with
  // data not yet on disk.
  if (ok && !temp_.empty()) ok = fsync(fileno(stream_)) == 0;
  // fclose may change errno, so the first failure's value is kept here.
  int saved = errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  stream_ = nullptr;
  if (ok && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    error = path_ + ": " + std::strerror(saved);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  temp_.clear();
  return ok;
}

void OutputFile::abandon() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace recman_tools

// Reading a classic file: plain reads of a descriptor opened read-only.
#include "recman/classic/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recman/recman.h"

namespace recman::classic {

bool MemorySource::read(std::uint64_t offset, std::size_t n, std::uint8_t* out) {
  if (offset > size_ || n > size_ - offset) return false;
  if (n) std::memcpy(out, data_ + offset, n);
  return true;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::int16_t FileSource::open(const std::string& path, std::string* reason) {
  // O_NOATIME is allowed only to the file's owner (or a privileged user); without it the
  // read changes the access time only, never the modification time.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (fd_ < 0 && errno == EPERM) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  int failure = 0;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    failure = errno;
  } else if (S_ISDIR(st.st_mode)) {
    failure = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    failure = EINVAL;
  }
  if (failure == 0) {
    size_ = static_cast<std::uint64_t>(st.st_size);
    return kSuccess;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (reason) *reason = failure == EINVAL ? "not a plain file" : std::strerror(failure);
  switch (failure) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    default:
      return kIoError;
  }
}

bool FileSource::read(std::uint64_t offset, std::size_t n, std::uint8_t* out) {
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  while (n > 0) {
    ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = got < 0 ? errno : EIO;  // shorter than fstat said: the file shrank
      return false;
    }
    out += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace recman::classic

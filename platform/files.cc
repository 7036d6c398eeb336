// File access on POSIX: descriptors opened with the flags the program needs, then
// wrapped in stdio streams so that buffered output is flushed on the normal exit. A file
// appended to is a stream whose writes go through the platform's file calls
// (file_calls.h), so that a test may see each write that reaches the system.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/dir_changes.h"
#include "platform/dos_path.h"
#include "platform/file_calls.h"
#include "platform/open_directory.h"

namespace platform {

struct File {
  std::FILE* stream;
  std::string dos_name;
  int fd;               // the stream's descriptor
  FileFacts opened{};   // a file opened for reading: what it was at its open
  bool at_end = false;  // a file opened for reading: a read came short
};

namespace {

int last_error = 0;  // errno of the last open, write or close that failed
void (*read_observer)(const char*) = nullptr;

// The writes and the close of an appended file's stream, on its descriptor (the cookie:
// nothing is allocated, so a stream never closed leaves nothing behind either).
int descriptor_of(void* cookie) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
}

ssize_t write_through(void* cookie, const char* data, std::size_t size) {
  ssize_t n;
  do {
    n = file_calls().write(descriptor_of(cookie), data, size);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : n;  // stdio takes 0 for an error (errno stays set)
}

int close_through(void* cookie) {
  return ::close(descriptor_of(cookie));
}

FileFacts facts_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_nlink),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The reads of a file opened for reading (the cookie: its File). A read of a regular
// file that comes short has met the end of the file as it then was: the stream takes
// the next read for the end without asking the system again (a file that grows while it
// is read shows it in its size, which a reader that cares looks at afterwards).
ssize_t read_through(void* cookie, char* data, std::size_t size) {
  File* file = static_cast<File*>(cookie);
  if (file->at_end) return 0;
  ssize_t n;
  do {
    n = ::read(file->fd, data, size);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<std::size_t>(n) < size) file->at_end = true;
  return n;
}

int close_read(void* cookie) {
  return ::close(static_cast<File*>(cookie)->fd);
}

// The open of a file for reading at a directory (AT_FDCWD: the current one): one open
// and one fstat. O_NONBLOCK keeps a FIFO of that name from blocking the open; it is
// refused here, and on a regular file the flag changes nothing, so it stays.
File* open_read_at(int dir_fd, const char* path, const char* dos_name) {
  int fd = ::openat(dir_fd, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    last_error = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    last_error = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    last_error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  File* file = new File{nullptr, dos_name, fd};
  file->opened = facts_of(st);
  file->stream = ::fopencookie(file, "rb", {read_through, nullptr, nullptr, close_read});
  if (file->stream == nullptr) {
    last_error = errno;
    ::close(fd);
    delete file;
    return nullptr;
  }
  return file;
}

}  // namespace

File* file_open_read(const char* dos_name) {
  std::optional<std::string> path = map_dos_path(dos_name);
  if (!path) {
    last_error = EINVAL;
    return nullptr;
  }
  return open_read_at(AT_FDCWD, path->c_str(), dos_name);
}

File* file_open_read_in(OpenDirectory* dir, const char* name, const char* dos_name) {
  if (std::strchr(name, '/') != nullptr) {
    last_error = EINVAL;
    return nullptr;
  }
  return open_read_at(dir->fd, name, dos_name);
}

FileFacts file_open_facts(File* file) {
  return file->opened;
}

File* file_open_append(const char* dos_name) {
  std::optional<std::string> path = map_dos_path(dos_name);
  if (!path) {
    last_error = EINVAL;
    return nullptr;
  }
  int fd = file_calls().open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    last_error = errno;
    return nullptr;
  }
  void* cookie = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
  std::FILE* stream = ::fopencookie(cookie, "a", {nullptr, write_through, nullptr, close_through});
  if (stream == nullptr) {
    last_error = errno;
    ::close(fd);
    return nullptr;
  }
  return new File{stream, dos_name, fd};
}

File* file_open_log(const char* dos_name) {
  File* file = file_open_append(dos_name);
  // A line goes out in one write at its line feed (lines are far shorter than BUFSIZ).
  if (file != nullptr) std::setvbuf(file->stream, nullptr, _IOLBF, BUFSIZ);
  return file;
}

int file_getc(File* file) {
  int c = std::fgetc(file->stream);
  return c == EOF ? -1 : c;
}

int file_peek(File* file) {
  int c = std::fgetc(file->stream);
  if (c == EOF) return -1;
  std::ungetc(c, file->stream);
  return c;
}

bool file_gets(File* file, char* buf, int size) {
  if (size <= 0) return false;
  return std::fgets(buf, size, file->stream) != nullptr;
}

std::size_t file_read(File* file, void* buf, std::size_t size) {
  std::size_t n = std::fread(buf, 1, size, file->stream);
  if (read_observer != nullptr) read_observer(file->dos_name.c_str());
  return n;
}

bool file_write(File* file, const void* buf, std::size_t size) {
  if (std::fwrite(buf, 1, size, file->stream) == size) return true;
  last_error = errno;
  return false;
}

bool file_close(File* file) {
  if (file == nullptr) return true;
  const bool closed = std::fclose(file->stream) == 0;
  if (!closed) last_error = errno;
  delete file;
  return closed;
}

const char* file_error_text() {
  return std::strerror(last_error);
}

bool file_facts(File* file, FileFacts* facts) {
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return false;
  *facts = facts_of(st);
  return true;
}

PathKind path_kind(const char* dos_name) {
  std::optional<std::string> path = map_dos_path(dos_name);
  if (!path) return PathKind::no_path;
  struct stat st;
  if (::stat(path->c_str(), &st) != 0) return PathKind::missing;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  if (S_ISREG(st.st_mode)) return PathKind::file;
  return PathKind::other;
}

bool file_delete(const char* dos_name) {
  if (change_refused(dos_name)) return false;
  std::optional<std::string> path = map_dos_path(dos_name);
  if (!path) return false;
  return file_calls().unlinkat(AT_FDCWD, path->c_str(), 0) == 0;
}

void set_read_observer(void (*observer)(const char* dos_name)) {
  read_observer = observer;
}

}  // namespace platform

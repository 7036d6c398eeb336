// Where the reader gets a classic file's bytes from: the file itself, read with plain
// reads and never written (FileSource), or bytes in memory (MemorySource, for tests and
// the fuzz target). A source never gives a byte outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recman::classic {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads n bytes at offset into out; false when they are not all inside the file or the
  // read fails (error() then holds the system's errno, 0 for a range outside the file).
  virtual bool read(std::uint64_t offset, std::size_t n, std::uint8_t* out) = 0;
  virtual int error() const { return 0; }
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::size_t n, std::uint8_t* out) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The file at a path, opened for reading only (without updating its access time where the
// system allows it). Its modification time never changes through it.
class FileSource : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens path; 0, or the status that says why not (12 not found or a directory, 46 not
  // readable, 2 another failure), with the system's words in reason.
  std::int16_t open(const std::string& path, std::string* reason);
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::size_t n, std::uint8_t* out) override;
  int error() const override { return error_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  int error_ = 0;
};

}  // namespace recman::classic

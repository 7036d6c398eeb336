// The output file of `recman save`: written under a temporary name beside its final one
// and put in place only when it is whole, so that a failed save leaves neither a partial
// file nor a damaged earlier one. Output that is not a plain file (a device, a pipe, a
// symbolic link) is written directly and never removed.
#pragma once

#include <cstdio>
#include <string>

namespace recman_tools {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons an output that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing; false with a message naming it and the system's reason.
  bool open(const std::string& path, std::string& error);
  std::FILE* stream() const { return stream_; }
  // Flushes, syncs and puts the file in place; false with a message on failure (the
  // output is then abandoned).
  bool commit(std::string& error);
  // Closes and, for a plain file, removes what was written.
  void abandon();

 private:
  std::string path_, temp_;  // temp_ empty: written directly
  std::FILE* stream_ = nullptr;
};

}  // namespace recman_tools

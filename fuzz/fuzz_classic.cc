// Fuzz target: the classic file reader. The input is a file's bytes, given to the reader
// as a source of exactly that many bytes, so that the sanitizers see any read past them.
// The reader reads it in both forms (strict and check's) and, when it opens, gives every
// record; what recman's layout makes of its description is worked out too. The checks are
// the reader's promises: no record longer than 65,535 bytes or shorter than the fixed part,
// records numbered in order, the strict form stopping at its first fault, a walk that ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "recman/classic/reader.h"
#include "tools/classic_file.h"

namespace {

namespace classic = recman::classic;

void read_file(const std::uint8_t* data, std::size_t size, bool keep_going) {
  classic::MemorySource source(data, size);
  classic::Faults faults(keep_going);
  classic::Reader reader(source, faults);
  const bool opened = reader.open();
  if (!keep_going && opened != faults.empty()) std::abort();
  if (!opened && !keep_going) return;
  std::uint64_t expected = 1;
  const bool read = reader.records([&](const classic::Record& r) {
    if (r.number != expected++ || r.size > 65535 || r.size < reader.control().record_length)
      std::abort();
    return true;
  });
  if (!keep_going && read != faults.empty()) std::abort();
  if (!keep_going && faults.count() > 1) std::abort();
  if (opened && faults.empty()) (void)recman_tools::classic_layout(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input: a read past it is a heap overflow the sanitizers report.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  read_file(p, size, false);
  read_file(p, size, true);
  return 0;
}

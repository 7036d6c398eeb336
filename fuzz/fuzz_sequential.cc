// Fuzz target: the recman utility's reader of sequential files. Every record it reads is
// written back with its writer and read again, which must give the same records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/sequential.h"

namespace {

// The records of a sequential file in memory, up to the end or the first error.
std::vector<std::vector<std::uint8_t>> read_all(const std::uint8_t* data, std::size_t size,
                                                bool* failed) {
  std::vector<std::vector<std::uint8_t>> records;
  *failed = false;
  if (size == 0) return records;
  std::FILE* in = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (in == nullptr) std::abort();
  recman_tools::SequentialReader reader{in};
  std::vector<std::uint8_t> bytes;
  std::string error;
  for (;;) {
    const recman_tools::ReadResult result = recman_tools::read_record(reader, bytes, error);
    if (result == recman_tools::ReadResult::kRecord) {
      records.push_back(bytes);
      continue;
    }
    if (result == recman_tools::ReadResult::kError) {
      *failed = true;
      if (error.empty()) std::abort();
    }
    break;
  }
  if (reader.record != static_cast<long>(records.size())) std::abort();
  std::fclose(in);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool failed = false;
  const std::vector<std::vector<std::uint8_t>> records = read_all(data, size, &failed);

  char* written = nullptr;
  std::size_t written_size = 0;
  std::FILE* out = ::open_memstream(&written, &written_size);
  if (out == nullptr) std::abort();
  for (const std::vector<std::uint8_t>& r : records) {
    if (!recman_tools::write_record(out, r.data(), r.size())) std::abort();
  }
  if (!recman_tools::write_end(out)) std::abort();
  std::fclose(out);

  bool again_failed = false;
  const std::vector<std::vector<std::uint8_t>> again =
      read_all(reinterpret_cast<const std::uint8_t*>(written), written_size, &again_failed);
  std::free(written);
  if (again_failed || again != records) std::abort();
  return 0;
}

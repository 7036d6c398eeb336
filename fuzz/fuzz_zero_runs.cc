// Fuzz target: the zero-run form of a record's row. The input is taken twice: as a record,
// whose stored form must be no longer than its bytes up to the last non-zero one and must
// give the record back; and as a row (a flag byte, whose low bit makes the length
// negative, a 16-bit length, then the data), which must decode to exactly the bytes its
// length promises, never more, and, when well formed, pack and decode to the same record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "recman/own/zero_runs.h"

namespace {

void round_trip(const std::uint8_t* record, std::size_t n) {
  std::string buffer, back;
  const recman::StoredForm f = recman::store_form(record, n, &buffer);
  std::size_t end = n;
  while (end > 0 && record[end - 1] == 0) --end;
  if (f.size > end ||
      (f.length != static_cast<std::int64_t>(n) && f.length != -static_cast<std::int64_t>(n)))
    std::abort();
  if (!recman::unpack_record(f.data, f.size, f.length, &back)) std::abort();
  if (back.size() != n || back.compare(0, n, reinterpret_cast<const char*>(record), n) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  round_trip(data, size < recman::kLongestRecord ? size : recman::kLongestRecord);
  if (size < 3) return 0;
  const std::int64_t magnitude = data[1] | data[2] << 8;
  const std::int64_t length = data[0] & 1 ? -magnitude : magnitude;
  // A copy of exactly the row's bytes, so that the sanitizers see a read past them.
  const std::string row(reinterpret_cast<const char*>(data + 3), size - 3);
  std::string record;
  const bool ok = recman::unpack_record(reinterpret_cast<const std::uint8_t*>(row.data()),
                                        row.size(), length, &record);
  const std::size_t wanted = length < 0 ? static_cast<std::size_t>(magnitude)
                                        : std::max(row.size(), static_cast<std::size_t>(magnitude));
  if (record.size() != wanted || (length >= 0 && !ok)) std::abort();
  if (ok) round_trip(reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
  return 0;
}

// Opening a classic file and reading its records in order.
#include "tools/classic_file.h"

#include <algorithm>

#include "recman/classic/probe.h"
#include "recman/own/keys.h"
#include "recman/recman.h"
#include "tools/engine_file.h"

namespace recman_tools {

namespace classic = recman::classic;

bool is_classic_file(const std::string& path) {
  return classic::classic_file_version(path) != 0;
}

// Before open() has made a reader, and for every version but k6, the answer is the 5.x text.
std::string ClassicFile::kind() const {
  return reader && reader->control().version == classic::Version::k6 ? "classic Btrieve 6.x file"
                                                                     : "classic Btrieve 5.x file";
}

// With no fault noted there is no status to quote, so kIoError stands in for it; otherwise only
// the first fault goes into the message.
std::string ClassicFile::fault_message(const char* operation) const {
  if (faults.empty()) return status_message(name, operation, recman::kIoError);
  return status_message(name, operation, faults.first().status) + ": " + faults.first().text;
}

bool ClassicFile::open(const std::string& path, std::string& error) {
  name = path;
  std::string why;
  if (std::int16_t status = source.open(path, &why)) {
    error = status_message(path, "Open", status) + ": " + why;
    return false;
  }
  reader = std::make_unique<classic::Reader>(source, faults);
  // With keep_going set, true can also mean that the description was not read in full, so such a
  // caller has to look at faults as well.
  if (reader->open() || faults.keep_going()) return true;
  error = fault_message("Open");
  return false;
}

bool read_in_order(ClassicFile& file, const ClassicLayout& layout, int key, ClassicRecords& out,
                   std::string& error) {
  out = {};
  // Refusals are tested before the key number, because classic_layout parses layout.spec only when
  // nothing was refused until then.
  if (key >= 0 && !layout.refusals.empty()) {
    error = file.name +
            ": records in the order of a key need a description that recman's "
            "layout takes (" +
            layout.refusals.front() +
            "); --physical gives them "
            "in physical order";
    return false;
  }
  if (key >= 0 && static_cast<std::size_t>(key) >= layout.spec.keys.size()) {
    error = status_message(file.name, "Get First", recman::kInvalidKeyNumber);
    return false;
  }
  // Entries hold offsets into out.bytes, not pointers, since the string may move as it grows.
  bool read = file.reader->records([&](const classic::Record& r) {
    out.records.push_back({r.number, r.page, r.slot, out.bytes.size(), r.size});
    out.bytes.append(reinterpret_cast<const char*>(r.data), r.size);
    return true;
  });
  // out keeps the records read before the failure.
  if (!read) {
    error = file.fault_message("Read");
    return false;
  }
  if (key < 0) return true;
  // Each record's encoded value on the key, as the converted file's index holds it.
  const recman::Key& k = layout.spec.keys[static_cast<std::size_t>(key)];
  std::vector<std::pair<std::string, std::size_t>> order;
  for (std::size_t i = 0; i < out.records.size(); ++i) {
    std::string value = recman::key_value(k, out.data(out.records[i]));
    // A null value drops the record's entry from the result, while its bytes stay in out.bytes.
    if (recman::key_is_null(k, reinterpret_cast<const std::uint8_t*>(value.data()))) continue;
    order.emplace_back(
        recman::encode_key(layout.spec, k, reinterpret_cast<const std::uint8_t*>(value.data())), i);
  }
  // Only the encoded values are compared, as unsigned bytes, so the stable sort leaves equal
  // values in physical order: values B, A, A at indexes 0, 1, 2 come out as 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ClassicRecord> sorted;
  sorted.reserve(order.size());
  for (const auto& [value, i] : order) sorted.push_back(out.records[i]);
  // Only the entries are reordered; their offsets still hold because out.bytes is untouched.
  out.records = std::move(sorted);
  return true;
}

}  // namespace recman_tools

// Open, Close, Create and Stat through the engine's call, with messages for failures.
#include "tools/engine_file.h"

#include <cstring>

#include "tools/bytes.h"
#include "tools/path_reason.h"

namespace recman_tools {

// For a missing file this gives a text such as "none.dat: Open: status 12" followed by the
// engine's words for the status in brackets.
std::string status_message(const std::string& file, const char* operation, int status) {
  return file + ": " + operation + ": status " + std::to_string(status) + " (" +
         recman::status_text(status) + ")";
}

// The key is taken as a reference to an array, so sizeof below gives the size of the whole area
// and not of a pointer.
bool name_to_key(const std::string& path, std::uint8_t (&key)[kKeyArea], std::string& error) {
  if (path.empty()) {
    error = "empty file name";
    return false;
  }
  // The count 2 makes the zero byte part of the set; without it the search text would end at that
  // byte and only blanks would be found.
  if (path.find_first_of(" \0", 0, 2) != std::string::npos) {
    error = path + ": file names with blanks cannot be given to the record manager";
    return false;
  }
  // A name of exactly kKeyArea bytes is refused too, since one byte must be left for the closing
  // zero.
  if (path.size() >= kKeyArea) {
    error = path + ": file name longer than " + std::to_string(kKeyArea - 1) + " bytes";
    return false;
  }
  // Clearing the whole area first gives the name its closing zero, as memcpy copies only the
  // characters.
  std::memset(key, 0, sizeof key);
  std::memcpy(key, path.data(), path.size());
  return true;
}

bool open_file(EngineFile& file, recman::Engine& engine, const std::string& path, std::int8_t mode,
               std::string& error) {
  // Engine and name are set before the call because close_file, stat_file and the transaction
  // calls take them from the file. The position block passed to Open is the one those calls hand
  // back to the engine.
  file.engine = &engine;
  file.name = path;
  std::uint8_t key[kKeyArea];
  if (!name_to_key(path, key, error)) return false;
  std::uint16_t length = 0;
  std::int16_t status = engine.call(recman::kOpen, file.position, nullptr, &length, key, mode);
  if (status != recman::kSuccess) {
    error = status_message(path, "Open", status);
    // The engine's own reason comes first; the path is looked into only when there is none. The
    // second argument tells open_reason whether the file was to be written as well as read.
    std::string reason = engine.last_reason();
    if (reason.empty()) reason = open_reason(path, mode != recman::kOpenReadOnly);
    if (!reason.empty()) error += ": " + reason;
    return false;
  }
  file.open = true;
  return true;
}

// Closing a file that is not open succeeds and does nothing, so it may be called twice.
bool close_file(EngineFile& file, std::string& error) {
  if (!file.open) return true;
  // Cleared before the call, so the file counts as closed even when Close fails and a later call
  // does not try again.
  file.open = false;
  std::uint16_t length = 0;
  std::uint8_t key[kKeyArea] = {};
  std::int16_t status = file.engine->call(recman::kClose, file.position, nullptr, &length, key, 0);
  if (status != recman::kSuccess) {
    error = status_message(file.name, "Close", status);
    return false;
  }
  return true;
}

// The key number goes up only after a segment without kSegmented, so that segment still belongs to
// its key. With segments marked yes, no, no, key 0 is {0, 1} and key 1 is {2}. A number past the
// last key gives an empty list.
std::vector<std::size_t> FileStat::key_segments(int key) const {
  std::vector<std::size_t> out;
  int k = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (k == key) out.push_back(i);
    if (!(segments[i].flags & recman::kSegmented)) ++k;
  }
  return out;
}

// ACS numbers may have gaps, while the sequences are stored one after another. If the segments use
// the numbers 2 and 5, the segment with 5 has one smaller number and gets index 1. Repeated
// numbers are counted once.
int FileStat::acs_index(const SegmentStat& segment) const {
  if (!(segment.flags & recman::kAlternate)) return -1;
  // The sequences come in the order of the ACS numbers used; count the smaller ones.
  std::vector<std::uint8_t> numbers;
  for (const SegmentStat& s : segments) {
    if (!(s.flags & recman::kAlternate)) continue;
    bool seen = false;
    for (std::uint8_t n : numbers) seen = seen || n == s.acs_number;
    if (!seen) numbers.push_back(s.acs_number);
  }
  int index = 0;
  for (std::uint8_t n : numbers)
    if (n < segment.acs_number) ++index;
  // With fewer sequences than numbers, the first one is used; with none the result is -1, as for a
  // segment that is not alternate.
  return index < static_cast<int>(acs.size()) ? index : (acs.empty() ? -1 : 0);
}

// The first 16 bytes are read without a check, so the caller must make sure they are there, as
// stat_file does.
void parse_stat_data(const std::uint8_t* d, std::size_t length, FileStat& stat) {
  stat = {};
  stat.record_length = get16(d);
  stat.page_size = get16(d + 2);
  stat.key_count = d[4];
  stat.version = d[5];
  stat.records = get32(d + 6);
  stat.file_flags = get16(d + 10);
  stat.unused_pages = get16(d + 14);
  std::size_t at = 16;
  // The header counts keys and not segments, so the end is found by counting the segments that
  // close a key. Two keys with three segments take the bytes 16 to 63. The test against length
  // stops the loop when the data ends early.
  for (int keys = 0; keys < stat.key_count && at + 16 <= length; at += 16) {
    SegmentStat s;
    s.position = get16(d + at);
    s.length = get16(d + at + 2);
    s.flags = get16(d + at + 4);
    s.unique_values = get32(d + at + 6);
    s.extended_type = d[at + 10];
    s.null_value = d[at + 11];
    s.acs_number = d[at + 15];
    stat.segments.push_back(s);
    if (!(s.flags & recman::kSegmented)) ++keys;
  }
  constexpr std::size_t kAcs = recman::kAcsSize;
  // Sequences follow the last segment directly. Reading stops at the first block that is not whole
  // or does not begin with 0xAC.
  for (; at + kAcs <= length && d[at] == 0xAC; at += kAcs)
    stat.acs.emplace_back(d + at, d + at + kAcs);
  stat.raw.assign(d, d + length);
}

bool stat_file(EngineFile& file, FileStat& stat, std::string& error) {
  std::vector<std::uint8_t> data(recman::kStatDataLength);
  // The length goes in as the size of the buffer and comes back as the number of bytes the engine
  // filled.
  std::uint16_t length = static_cast<std::uint16_t>(data.size());
  std::uint8_t key[kKeyArea] = {};
  std::int16_t status =
      file.engine->call(recman::kStat, file.position, data.data(), &length, key, 0);
  if (status != recman::kSuccess) {
    error = status_message(file.name, "Stat", status);
    return false;
  }
  // Fewer bytes than a file specification cannot be parsed, even though the call itself succeeded.
  if (length < 16) {
    error = file.name + ": Stat returned " + std::to_string(length) + " bytes";
    return false;
  }
  parse_stat_data(data.data(), length, stat);
  return true;
}

namespace {

bool transaction_call(EngineFile& file, int operation, const char* name, std::string& error) {
  std::uint16_t length = 0;
  std::int16_t status =
      file.engine->call(operation, file.position, nullptr, &length, nullptr, 0, 0);
  if (status == recman::kSuccess) return true;
  error = status_message(file.name, name, status);
  return false;
}

}  // namespace

bool begin_transaction(EngineFile& file, std::string& error) {
  return transaction_call(file, recman::kBeginTransaction, "Begin Transaction", error);
}

// Aborting gives false on purpose: a caller can return this result straight after a failure. A
// failed abort goes to ignored, so error keeps the message of what went wrong first.
bool end_transaction(EngineFile& file, bool commit, std::string& error) {
  if (commit) return transaction_call(file, recman::kEndTransaction, "End Transaction", error);
  std::string ignored;
  transaction_call(file, recman::kAbortTransaction, "Abort Transaction", ignored);
  return false;
}

// An empty text means the length is accepted. With record length 14, 13 bytes are refused for both
// kinds of file, while 20 bytes are refused for fixed records and accepted for variable ones.
std::string length_refusal(const FileStat& stat, std::size_t length) {
  std::string size = std::to_string(length) + (length == 1 ? " byte long" : " bytes long");
  std::string fixed = std::to_string(stat.record_length);
  if (length < stat.record_length)
    return size + ", less than the " + (stat.variable() ? "fixed part " : "record length ") + fixed;
  if (!stat.variable() && length > stat.record_length)
    return size + ", more than the record length " + fixed;
  return {};
}

bool create_file(recman::Engine& engine, const std::string& path, std::vector<std::uint8_t>& data,
                 bool replace, std::string& error) {
  std::uint8_t key[kKeyArea];
  if (!name_to_key(path, key, error)) return false;
  // The block serves this call only; a caller that wants to use the new file opens it with
  // open_file.
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::uint16_t length = static_cast<std::uint16_t>(data.size());
  std::int16_t status = engine.call(recman::kCreate, position, data.data(), &length, key,
                                    replace ? recman::kCreateOverwrite : recman::kCreateNew);
  if (status != recman::kSuccess) {
    error = status_message(path, "Create", status);
    // A refused description says all in its status; otherwise the path may be at fault.
    // The engine's reason line says more than either (a file of the other layout there).
    std::string reason;
    // Status values outside these two groups get no reason from the path.
    if (status == recman::kFileExists)
      reason = is_directory(path) ? "it is a directory" : "--replace replaces it";
    else if (status == recman::kCreateIoError || status == recman::kIoError ||
             status == recman::kInvalidFileName || status == recman::kDiskFull)
      reason = create_reason(path);
    // The engine's line replaces the reason for an existing file or an invalid name, and fills in
    // when there is none. For I/O errors and a full disk, a reason found by create_reason stays.
    if (!engine.last_reason().empty() &&
        (reason.empty() || status == recman::kFileExists || status == recman::kInvalidFileName))
      reason = engine.last_reason();
    if (!reason.empty()) error += ": " + reason;
    return false;
  }
  return true;
}

}  // namespace recman_tools

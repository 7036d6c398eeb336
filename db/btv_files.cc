// Opening, closing, creating and selecting files, and the Stat calls.
#include <cstring>

#include "db/btv_call.h"
#include "db/btv_layer.h"
#include "fatal/fatal.h"
#include "fatal/memory.h"

namespace {

inline constexpr std::uint16_t kSegmentedFlag = 0x10;
inline constexpr int kStatHeader = 16;
inline constexpr int kSpecLength = 16;
inline constexpr int kMaxSpecs = (kBtvStatLength - kStatHeader) / kSpecLength;

// Takes a closed file out of the selection stack so that btv_restore can never make
// the released record current again.
void forget_selection(const BtvFile* file) {
  int kept = 0;
  for (BtvFile* entry : selection_stack) {
    if (entry != file) selection_stack[kept++] = entry;
  }
  while (kept < kBtvSelectionDepth) selection_stack[kept++] = nullptr;
}

}  // namespace

std::uint16_t btv_size_keys(const std::uint8_t* stat_data, std::int16_t* key_lengths) {
  for (int k = 0; k < kBtvMaxKeys; ++k) key_lengths[k] = 0;
  // The number of keys is the byte at offset 4; the byte after it holds the file version
  // of files made for version 6 and later.
  int keys = stat_data[4];
  // The Stat area has room for kMaxSpecs specifications and key_lengths for 24 keys;
  // anything beyond them is not read.
  if (keys > kBtvMaxKeys) keys = kBtvMaxKeys;
  std::int16_t longest = 0;
  int s = 0;
  for (int k = 0; k < keys && s < kMaxSpecs; ++k, ++s) {
    const std::uint8_t* spec = stat_data + kStatHeader + kSpecLength * s;
    int length = btv_word(spec + 2);
    while ((btv_word(spec + 4) & kSegmentedFlag) != 0 && s + 1 < kMaxSpecs) {
      ++s;
      spec += kSpecLength;
      length += btv_word(spec + 2);
    }
    key_lengths[k] = static_cast<std::int16_t>(length);
    if (key_lengths[k] > longest) longest = key_lengths[k];
  }
  return static_cast<std::uint16_t>(longest + 1);
}

namespace {

void release(BtvFile* file) {
  free_memory(file->key_buffer);
  free_memory(file->data_buffer);
  free_memory(file->file_name);
  free_memory(file);
}

// Opens and sizes the file; false with btv_status on the first call that failed, whose
// label goes to *failed.
bool open_file(BtvFile* file, const char* name, std::uint16_t record_length, const char** failed) {
  current_file = file;
  std::size_t name_size = std::strlen(name) + 1;
  file->file_name = static_cast<char*>(get_memory(static_cast<std::uint16_t>(name_size)));
  std::memcpy(file->file_name, name, name_size);
  file->record_length = record_length;
  file->data_buffer = static_cast<std::uint8_t*>(get_memory(record_length));
  // Operations that take last_key may come before any keyed read; start it at key 0
  // rather than at whatever the fresh block held.
  file->last_key = 0;
  file->key_buffer = nullptr;

  if (btv_call(kBtvOpen, nullptr, file->file_name, open_mode, record_length) != 0) {
    *failed = "OPEN";
    return false;
  }
  auto* stat_data = static_cast<std::uint8_t*>(get_memory(kBtvStatLength));
  if (btv_call(kBtvStat, stat_data, btv_open_key_area, 0, kBtvStatLength) != 0) {
    free_memory(stat_data);
    *failed = "STAT";
    return false;
  }
  std::uint16_t key_buffer_size = btv_size_keys(stat_data, file->key_lengths);
  free_memory(stat_data);
  file->key_buffer = static_cast<std::uint8_t*>(get_memory(key_buffer_size));
  btv_select(file);
  return true;
}

}  // namespace

BtvFile* btv_try_open(const char* name, std::uint16_t record_length) {
  auto* file = static_cast<BtvFile*>(get_memory(sizeof(BtvFile)));
  std::memset(file, 0, sizeof(BtvFile));
  const char* failed = nullptr;
  if (open_file(file, name, record_length, &failed)) return file;
  std::uint16_t status = btv_status;
  // Opened but not sized: the record manager's block is given back.
  if (failed[0] == 'S') btv_call(kBtvClose, nullptr, nullptr, 0, 0);
  btv_status = status;
  current_file = nullptr;
  release(file);
  return nullptr;
}

BtvFile* btv_open(const char* name, std::uint16_t record_length) {
  auto* file = static_cast<BtvFile*>(get_memory(sizeof(BtvFile)));
  const char* failed = nullptr;
  if (!open_file(file, name, record_length, &failed)) btv_fail(failed);
  return file;
}

void btv_close(BtvFile* file) {
  current_file = file;
  if (file == nullptr || file->file_name == nullptr) return;
  if (btv_call(kBtvClose, nullptr, nullptr, 0, 0) != 0) {
    btv_explain_failure(file->file_name);
    fatal_error("BTRIEVE CLOSE ERROR %d ON FILE \"%s\"", static_cast<int>(btv_status),
                file->file_name);
  }
  forget_selection(file);
  current_file = nullptr;
  release(file);
}

void btv_select(BtvFile* file) {
  for (int i = kBtvSelectionDepth - 1; i > 0; --i) selection_stack[i] = selection_stack[i - 1];
  selection_stack[0] = file;
  current_file = file;
}

void btv_restore() {
  for (int i = 0; i < kBtvSelectionDepth - 1; ++i) selection_stack[i] = selection_stack[i + 1];
  current_file = selection_stack[0];
}

std::int16_t btv_set_open_mode(std::int16_t mode) {
  open_mode = mode;
  return mode;
}

std::uint16_t btv_data_length() {
  return last_data_length;
}

void btv_create(const char* name, void* specification, std::uint16_t spec_length,
                std::int16_t key_number) {
  if (btv_create_scratch == nullptr) {
    btv_create_scratch = static_cast<BtvFile*>(get_memory(sizeof(BtvFile)));
  }
  BtvFile* scratch = btv_create_scratch;
  std::memset(scratch, 0, sizeof(BtvFile));
  // The scratch record only borrows the caller's name and specification.
  scratch->key_buffer = reinterpret_cast<std::uint8_t*>(const_cast<char*>(name));
  scratch->data_buffer = static_cast<std::uint8_t*>(specification);
  scratch->record_length = spec_length;
  btv_select(scratch);
  if (btv_call(kBtvCreate, specification, name, key_number, spec_length) != 0) {
    scratch->file_name = const_cast<char*>(name);
    btv_fail("CREATE");
  }
}

std::int32_t btv_record_count() {
  if (btv_count_scratch == nullptr) {
    btv_count_scratch = static_cast<std::uint8_t*>(get_memory(kBtvStatLength));
  }
  if (btv_call(kBtvStat, btv_count_scratch, btv_count_key_area, 0, kBtvStatLength) != 0) {
    btv_fail("STAT");
  }
  return static_cast<std::int32_t>(btv_dword(btv_count_scratch + 6));
}

void btv_stat(std::uint16_t length) {
  // The Stat data goes into the file's own buffer, so no more than it holds is asked for.
  if (length > current_file->record_length) length = current_file->record_length;
  if (btv_call(kBtvStat, current_file->data_buffer, current_file->key_buffer, 0, length) != 0) {
    btv_fail("STAT");
  }
}

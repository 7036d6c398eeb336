// The record manager attached in-process: one recman::Engine for the whole program
// stands where the resident Btrieve and its software interrupt stood.
#include "platform/record_manager.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "recman/recman.h"

namespace platform {
namespace {

constexpr std::uint16_t kOpen = 0;
constexpr std::uint16_t kCreate = 14;
constexpr std::uint16_t kInvalidFileName = 11;

bool present = true;
int calls = 0;
void (*observer_fn)(const BtrieveParams&) = nullptr;
// pelrix reads a few records of each file and appends the rest: 1 MiB a file holds the
// B-trees' upper pages and the pages a batch appends to, even at a base of a million
// messages, where 256 KiB rereads them at every batch (10% of the run on disk). SQLite's
// default of 2 MB a file gains little more and would grow with the message base to most
// of the program's memory.
constexpr int kCacheKib = 1024;

recman::Settings pelrix_settings() {
  recman::Settings s;
  s.cache_kib = kCacheKib;
  return s;
}

recman::Settings settings = pelrix_settings();

recman::Engine& engine() {
  static recman::Engine instance(settings);
  return instance;
}

// The file name in a key area ends at a blank or a zero byte, within the area's length.
std::string_view key_area_name(const void* key, std::uint8_t key_length) {
  if (key == nullptr) return {};
  const char* text = static_cast<const char*>(key);
  std::size_t length = 0;
  while (length < key_length && text[length] != '\0' && text[length] != ' ') ++length;
  return {text, length};
}

}  // namespace

bool record_manager_present() {
  return present;
}

void set_record_manager_read_only() {
  settings.read_only = true;
}

void set_record_manager_present(bool attached) {
  present = attached;
}

int record_manager_calls() {
  return calls;
}

void set_record_manager_observer(void (*observer)(const BtrieveParams& params)) {
  observer_fn = observer;
}

const char* record_manager_status_text(int status) {
  return recman::status_text(status);
}

std::string record_manager_reason() {
  return engine().last_reason();
}

std::string record_manager_file_path(const char* dos_name) {
  std::optional<std::string> mapped = map_dos_path(dos_name);
  if (!mapped) return {};
  if (mapped->front() == '/') return *mapped;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return *mapped;
  std::string path = cwd;
  if (*mapped == ".") return path;
  if (path.back() != '/') path += '/';
  return path + *mapped;
}

std::string record_manager_file_used(const char* dos_name) {
  std::optional<std::string> mapped = map_dos_path(dos_name);
  return mapped ? recman::file_for_name(*mapped) : std::string();
}

void record_manager_call(BtrieveParams& params) {
  ++calls;
  if (observer_fn) observer_fn(params);

  void* key = params.key;
  std::uint8_t key_length = params.key_length;
  std::string host_name;
  if (params.operation == kOpen || params.operation == kCreate) {
    std::optional<std::string> mapped = map_dos_path(key_area_name(params.key, params.key_length));
    // The record manager takes the name from a key area of at most 255 bytes, ended by
    // a zero byte; a host path that does not fit is as unusable as no path at all.
    if (!mapped || mapped->size() >= 255) {
      *params.status = kInvalidFileName;
      return;
    }
    host_name = std::move(*mapped);
    key = host_name.data();  // zero-terminated by std::string
    key_length = static_cast<std::uint8_t>(host_name.size() + 1);
  }

  std::int16_t status =
      engine().call(params.operation, params.position, params.data, &params.data_length, key,
                    static_cast<std::int8_t>(params.key_number), key_length);
  *params.status = static_cast<std::uint16_t>(status);
}

}  // namespace platform

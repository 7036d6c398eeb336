// recman save and recman load: records out to and in from the sequential format.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "tools/engine_file.h"
#include "tools/sequential.h"

namespace recman_tools {

// A failed save removes the partial output, so that no file without its Ctrl-Z is left
// looking like a complete one.
bool save_command(const std::string& file, const std::string& output, int key, std::string& error) {
  recman::Engine engine;
  EngineFile f;
  if (!open_file(f, engine, file, recman::kOpenReadOnly, error)) return false;
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) {
    error = output + ": " + std::strerror(errno);
    std::string close_error;
    close_file(f, close_error);
    return false;
  }
  std::vector<std::uint8_t> record(kMaxRecord);
  std::uint8_t key_area[kKeyArea] = {};
  bool physical = key < 0;
  int op = physical ? recman::kStepFirst : recman::kGetFirst;
  const char* op_name = physical ? "Step First" : "Get First";
  std::int8_t key_number = static_cast<std::int8_t>(physical ? 0 : key);
  bool ok = true;
  for (;;) {
    std::uint16_t length = kMaxRecord;
    std::int16_t status =
        engine.call(op, f.position, record.data(), &length, key_area, key_number, kKeyArea);
    if (status == recman::kEndOfFile) break;
    if (status != recman::kSuccess) {
      error = status_message(file, op_name, status);
      ok = false;
      break;
    }
    if (!write_record(out, record.data(), length)) {
      error = output + ": write error";
      ok = false;
      break;
    }
    op = physical ? recman::kStepNext : recman::kGetNext;
    op_name = physical ? "Step Next" : "Get Next";
  }
  if (ok && !write_end(out)) {
    error = output + ": write error";
    ok = false;
  }
  if (std::fclose(out) != 0 && ok) {
    error = output + ": write error";
    ok = false;
  }
  if (!ok) std::remove(output.c_str());
  std::string close_error;
  if (!close_file(f, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  return ok;
}

// Records are inserted one by one, as they come; on a failure the records before it stay
// in the file and the message says how many they are.
bool load_command(const std::string& input, const std::string& file, std::FILE* out,
                  std::string& error) {
  std::FILE* in = std::fopen(input.c_str(), "rb");
  if (!in) {
    error = input + ": " + std::strerror(errno);
    return false;
  }
  recman::Engine engine;
  EngineFile f;
  if (!open_file(f, engine, file, recman::kOpenNormal, error)) {
    std::fclose(in);
    return false;
  }
  SequentialReader reader{in};
  std::vector<std::uint8_t> record;
  std::uint8_t key_area[kKeyArea] = {};
  long loaded = 0;
  bool ok = true;
  for (;;) {
    std::string read_error;
    ReadResult r = read_record(reader, record, read_error);
    if (r == ReadResult::kEnd) break;
    if (r == ReadResult::kError) {
      error = input + ": " + read_error;
      ok = false;
      break;
    }
    std::uint16_t length = static_cast<std::uint16_t>(record.size());
    std::int16_t status =
        engine.call(recman::kInsert, f.position, record.data(), &length, key_area, 0, kKeyArea);
    if (status != recman::kSuccess) {
      error = status_message(file, "Insert", status) + " at record " +
              std::to_string(reader.record) + " of " + input;
      ok = false;
      break;
    }
    ++loaded;
  }
  if (std::ferror(in) && ok) {
    error = input + ": read error";
    ok = false;
  }
  std::fclose(in);
  std::string close_error;
  if (!close_file(f, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (!ok && loaded > 0) error += " (" + std::to_string(loaded) + " records loaded before)";
  if (ok) std::fprintf(out, "%ld records loaded into %s\n", loaded, file.c_str());
  return ok;
}

}  // namespace recman_tools

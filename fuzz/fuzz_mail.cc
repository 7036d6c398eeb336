// Fuzz target: one mail file through a whole import run, so that the header parser, the
// destination lookup, the text reading and the poster all see it as they do in use. The
// host lies in a scratch directory made once; its files are made anew now and then so
// that posted messages do not pile up. A run that ends the process (a fatal error) is a
// finding: no mail file may bring the run down.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/scratch_dir.h"
#include "import/import_run.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/memory_console.h"
#include "platform/screen.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"
#include "testsupport/mail_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRunsPerHost = 2000;

platform::MemoryScreen screen;
platform::MemoryKeyboard keyboard;
platform::FixedClock clock_now({1993, 6, 15, 2}, {10, 20, 30, 0});
int runs = 0;

std::vector<std::uint8_t> message_record(std::uint32_t number, const char* destination) {
  std::vector<std::uint8_t> record(host::kMessageFixedLength, 0);
  host::put_le32(record.data(), host::kMsgNumber, number);
  std::snprintf(host::text_at(record.data(), host::kMsgDestination), 30, "%s", destination);
  return record;
}

std::int16_t insert(recman::Engine& engine, const char* file, std::vector<std::uint8_t> record) {
  std::uint8_t position[recman::kPositionBlockSize] = {};
  char key[255] = {};
  std::snprintf(key, sizeof key, "%s", file);
  std::uint16_t length = 0;
  if (engine.call(recman::kOpen, position, nullptr, &length, key, 0) != 0) return -1;
  length = static_cast<std::uint16_t>(record.size());
  const std::int16_t status =
      engine.call(recman::kInsert, position, record.data(), &length, key, 0);
  length = 0;
  engine.call(recman::kClose, position, nullptr, &length, nullptr, 0);
  return status;
}

// The three host files in the current directory: destinations /GENERAL and /SYSOPS and
// the variables record.
void make_host() {
  // The run log too: every run appends to it.
  for (const char* name : {"BBSVBL.DAT", "GALMHS.DAT", "GALMSG.DAT", "PELRIX.LOG"})
    fs::remove(name);
  recman::Engine engine;
  std::vector<std::uint8_t> variables(host::kVariablesLength, 0);
  std::snprintf(reinterpret_cast<char*>(variables.data()), 4, "key");
  host::put_le32(variables.data(), host::kVblLastMessage, 100);
  if (testsupport::create_host_files(engine, ".") != 0 ||
      insert(engine, "GALMSG.DAT", message_record(1, "/GENERAL")) != 0 ||
      insert(engine, "GALMSG.DAT", message_record(2, "/SYSOPS")) != 0 ||
      insert(engine, "BBSVBL.DAT", variables) != 0) {
    std::fprintf(stderr, "fuzz_mail: the scratch host could not be made\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The scratch host goes in memory when it can: every post is a committed transaction.
  fuzz::enter_scratch_dir("pelrix_fuzz_mail_");
  fs::create_directories("MHS/IN");
  testsupport::write_file("GALMS.MSG", "GTWNME {MHS}\r\nINMSG {MHS\\IN}\r\n");
  testsupport::write_file("BBSMAJOR.MSG", "OUTBSZ {100000}\r\n");
  platform::set_screen(&screen);
  platform::set_keyboard(&keyboard);
  platform::set_clock(&clock_now);
  make_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (++runs % kRunsPerHost == 0) make_host();
  const fs::path mail = "MHS/IN/M.MSG";
  testsupport::write_mail(mail, {reinterpret_cast<const char*>(data), size});
  run_import();
  std::error_code ec;
  fs::remove(mail, ec);  // a file left for the BBS goes before the next input
  return 0;
}

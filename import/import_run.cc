// The import run: options, the walk over the inbound directory, and the fate of each
// mail file as its header decides it.
#include "import/import_run.h"

#include <cstring>

#include "console/keyboard.h"
#include "console/output.h"
#include "fatal/memory.h"
#include "import/batch.h"
#include "import/claims.h"
#include "import/diagnostics.h"
#include "import/message_post.h"
#include "import/options.h"
#include "platform/run_lock.h"
#include "util/text.h"

ImportRun import_run;

namespace {

constexpr std::int16_t kGetEqual = 5;

const char* or_empty(const char* text) {
  return text == nullptr ? "" : text;
}

// Leading white space, an optional sign, then digits up to the first other character;
// the value wraps in 32 bits as the DOS conversion did.
std::int32_t signed_number(const char* text) {
  while (*text == ' ' || (*text >= 0x09 && *text <= 0x0D)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  std::uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<std::uint32_t>(*text - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// Appends text to a zero-terminated field of size bytes, as much as fits.
void append_field(char* field, std::size_t size, const char* text) {
  std::size_t used = std::strlen(field);
  while (*text != 0 && used + 1 < size) field[used++] = *text++;
  field[used] = 0;
}

void read_options() {
  ImportRun& run = import_run;
  copy_field(run.gateway_name, or_empty(msg_option("GALMS.MSG", "GTWNME")),
             sizeof run.gateway_name);
  run.size_limit = signed_number(or_empty(msg_option_word("BBSMAJOR.MSG", "OUTBSZ")));
  copy_field(run.search_pattern, or_empty(msg_option("GALMS.MSG", "INMSG")), 128);
}

void clear_work_areas() {
  ImportRun& run = import_run;
  std::memset(run.gateway_record, 0, sizeof run.gateway_record);
  std::memset(run.message_buffer, 0, host::kMessageLength);
  std::memset(run.lookup_buffer, 0, host::kMessageLength);
  std::memset(run.header.to_user, 0, sizeof run.header.to_user);
  std::memset(run.header.from_user, 0, sizeof run.header.from_user);
  std::memset(run.header.destination, 0, sizeof run.header.destination);
  std::memset(run.header.subject, 0, sizeof run.header.subject);
  std::memset(run.header.key_area, 0, sizeof run.header.key_area);
  run.header.post_flag = 1;
  run.header.delete_flag = 1;
  copy_field(run.header.to_user, "** ALL **", sizeof run.header.to_user);
}

// Deals with the mail file that the find record holds.
void import_entry() {
  ImportRun& run = import_run;
  if (static_cast<std::int32_t>(find_size(run.find_record)) >= run.size_limit) {
    ++run.left_count;
    return;
  }
  clear_work_areas();
  copy_field(run.mail_path, run.search_pattern, sizeof run.mail_path);
  if (char* star = std::strchr(run.mail_path, '*')) *star = 0;
  append_field(run.mail_path, sizeof run.mail_path, find_name(run.find_record));

  run.mail_file = platform::file_open_read(run.mail_path);
  if (run.mail_file == nullptr) {
    con_printf("\nCould not open file: %s!\n", run.mail_path);
    ++run.left_count;  // it stays where it is, for the BBS
    return;
  }
  if (mail_file_refused(run.mail_file, run.mail_path)) {
    platform::file_close(run.mail_file);
    run.mail_file = nullptr;
    ++run.left_count;
    return;
  }
  parse_header();
  read_body();
  platform::file_close(run.mail_file);
  run.mail_file = nullptr;
  if (!run.header.delete_flag) {
    ++run.left_count;
    return;
  }
  // Only a claimed file is posted: it is then deleted once its batch has committed.
  if (!batch_claim()) {
    con_printf("\nCould not claim file: %s!\n", run.mail_path);
    ++run.left_count;
    return;
  }
  if (run.header.post_flag) post_message();
  ++run.processed_count;
}

void open_host() {
  ImportRun& run = import_run;
  run.variables_file = btv_open("BBSVBL.DAT", host::kVariablesLength);
  run.gateway_file = btv_open("GALMHS.DAT", host::kGatewayLength);
  run.message_file = btv_open("GALMSG.DAT", host::kMessageLength);
  run.message_buffer = static_cast<std::uint8_t*>(get_memory(host::kMessageLength));
  run.lookup_buffer = static_cast<std::uint8_t*>(get_memory(host::kMessageLength));
  // A host without the variables record is not one to import into: this read ends the
  // run before any file is touched.
  std::memset(run.variables, 0, sizeof run.variables);
  btv_select(run.variables_file);
  btv_get(run.variables, kVariablesKeyValue, 0, kGetEqual);
}

void close_host() {
  ImportRun& run = import_run;
  // Each batch wrote the counters back in its own transaction; nothing is left to write,
  // and a copy written now could undo another program's later change.
  free_memory(run.message_buffer);
  free_memory(run.lookup_buffer);
  run.message_buffer = run.lookup_buffer = nullptr;
  btv_close(run.claims_file);
  btv_close(run.message_file);
  btv_close(run.gateway_file);
  btv_close(run.variables_file);
  run.claims_file = run.message_file = run.gateway_file = run.variables_file = nullptr;
}

std::uint16_t finish() {
  con_printf("\nProcessed %s Messages, left %s for the BBS to process...\n",
             long_to_text(import_run.processed_count), long_to_text(import_run.left_count));
  return static_cast<std::uint16_t>(import_run.processed_count & 0xFFFF);
}

}  // namespace

std::uint16_t run_import() {
  ImportRun& run = import_run;
  run = ImportRun{};
  show_banner();

  // One run at a time per host: a second one would post the same mail files twice.
  switch (platform::run_lock_take(".")) {
    case platform::RunLock::held:
      break;
    case platform::RunLock::busy:
      con_printf("\nAnother PELRIX run is working in this host directory: nothing done.\n");
      return 0;
    case platform::RunLock::unavailable:
      con_printf("\nThe host directory cannot be locked for this run: nothing done.\n");
      return 0;
  }

  read_options();
  report_option_faults();
  if (run.search_pattern[0] == 0) {
    // An empty directory would search the root of the file system.
    con_printf("\n\nThe inbound mail directory (INMSG in GALMS.MSG) is not set.\n\n");
    std::uint16_t status = finish();
    platform::run_lock_release();
    return status;
  }
  std::size_t length = std::strlen(run.search_pattern);
  if (run.search_pattern[length - 1] != '\\') {
    append_field(run.search_pattern, sizeof run.search_pattern, "\\");
  }
  append_field(run.search_pattern, sizeof run.search_pattern, "*.*");

  recover_claims(run.search_pattern);
  if (!dir_first(&run.find_record, run.search_pattern, 0)) {
    con_printf("\n\nNothing to Import...\n\n");
  } else {
    open_host();
    btv_select(run.message_file);
    con_printf("\nProcessing MHS Mail...\n");
    do {
      import_entry();
      if (key_waiting()) break;
      batch_check();
    } while (dir_next(&run.find_record));
    batch_finish();
    close_host();
  }
  report_passed_over();
  std::uint16_t status = finish();
  platform::run_lock_release();
  return status;
}

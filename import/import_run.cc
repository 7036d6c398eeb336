// The import run: options, the walk over the inbound directory, and the fate of each
// mail file as its header decides it.
#include "import/import_run.h"

#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/output.h"
#include "fatal/fatal.h"
#include "fatal/memory.h"
#include "import/batch.h"
#include "import/claims.h"
#include "import/diagnostics.h"
#include "import/mail_entry.h"
#include "import/message_post.h"
#include "import/options.h"
#include "import/progress.h"
#include "import/run_log.h"
#include "platform/run_lock.h"
#include "util/text.h"

ImportRun import_run;

namespace {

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

void say(const std::string& line) {
  con_printf("\n%s\n", line.c_str());
}

// What became of the current mail file, on the screen when it needs a line and always
// in the run log.
void tell(const Verdict& v, std::uint32_t number) {
  const std::string line = verdict_line(v);
  if (!line.empty()) say(line);
  const ImportRun& run = import_run;
  // A file left for its size is never opened, so it has no mail path of its own.
  const std::string file = run.mail_path[0] != 0
                               ? std::string(run.mail_path)
                               : std::string(run.mail_directory) + find_name(run.find_record);
  run_log_line(file + ": " + verdict_text(v, number));
}

void leave(const Verdict& v) {
  ++import_run.left_count;
  tell(v, 0);
}

// Deals with the mail file that the find record holds.
void import_entry() {
  ImportRun& run = import_run;
  run.mail_path[0] = 0;
  Verdict v = examine_entry();
  if (v.fate == Fate::leave) return leave(v);
  // Only a claimed file is posted: it is then deleted once its batch has committed.
  const Claim claim = batch_claim(v.facts, &v.reason);
  platform::file_close(run.mail_file);
  run.mail_file = nullptr;
  if (claim != Claim::claimed) {
    v.fate = Fate::leave;
    v.left = claim == Claim::refused ? LeftWhy::cannot_claim : LeftWhy::changed;
    return leave(v);
  }
  std::uint32_t number = 0;
  if (v.fate == Fate::post) {
    post_message();
    number = host::get_le32(run.gateway_record, host::kGwNumber);
  }
  ++run.processed_count;
  tell(v, number);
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
  btv_get(run.variables, kVariablesKeyValue, 0, kBtvGetEqual);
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

// The walk over the inbound directory, from the first mail file found.
void walk() {
  ImportRun& run = import_run;
  open_host();
  btv_select(run.message_file);
  con_printf("\nProcessing MHS Mail...\n");
  const std::int32_t total = 1 + dir_remaining(run.find_record);
  progress_start(total);
  std::int32_t done = 0;
  do {
    import_entry();
    progress_step(++done);
    if (key_waiting()) {
      run.not_looked_at = dir_remaining(run.find_record);
      break;
    }
    batch_check();
  } while (dir_next(&run.find_record));
  examine_done();
  progress_end();
  batch_finish();
  close_host();
}

std::uint16_t finish() {
  con_printf("\nProcessed %s Messages, left %s for the BBS to process...\n",
             long_to_text(import_run.processed_count), long_to_text(import_run.left_count));
  return static_cast<std::uint16_t>(import_run.processed_count & 0xFFFF);
}

}  // namespace

bool read_run_options() {
  ImportRun& run = import_run;
  copy_field(run.gateway_name, or_empty(msg_option("GALMS.MSG", "GTWNME")),
             sizeof run.gateway_name);
  run.size_limit = signed_number(or_empty(msg_option_word("BBSMAJOR.MSG", "OUTBSZ")));
  copy_field(run.search_pattern, or_empty(msg_option("GALMS.MSG", "INMSG")), 128);
  if (run.search_pattern[0] == 0) return false;
  std::size_t length = std::strlen(run.search_pattern);
  if (run.search_pattern[length - 1] != '\\') {
    append_field(run.search_pattern, sizeof run.search_pattern, "\\");
  }
  append_field(run.search_pattern, sizeof run.search_pattern, "*.*");
  // The mail paths are the pattern cut at its first "*", then a file's name: they lie in
  // the directory up to the last separator before it.
  copy_field(run.mail_directory, run.search_pattern, sizeof run.mail_directory);
  *std::strchr(run.mail_directory, '*') = 0;
  char* last = std::strrchr(run.mail_directory, '\\');
  char* slash = std::strrchr(run.mail_directory, '/');
  if (slash != nullptr && (last == nullptr || slash > last)) last = slash;
  if (last != nullptr) {
    last[1] = 0;
  } else {
    run.mail_directory[0] = 0;
  }
  return true;
}

std::uint16_t run_import() {
  ImportRun& run = import_run;
  run = ImportRun{};
  show_banner();
  run_log_open();

  // One run at a time per host: a second one would post the same mail files twice.
  switch (platform::run_lock_take(".")) {
    case platform::RunLock::held:
      break;
    case platform::RunLock::busy:
      con_printf("\nAnother PELRIX run is working in this host directory: nothing done.\n");
      run_log_line("another PELRIX run is working in this host directory: nothing done");
      run_log_end();
      return 0;
    case platform::RunLock::unavailable:
      con_printf("\nThe host directory cannot be locked for this run: nothing done.\n");
      run_log_line("the host directory cannot be locked for this run: nothing done");
      run_log_end();
      return 0;
  }

  const bool inbound = read_run_options();
  for (const std::string& fault : option_faults()) {
    say(fault);
    run_log_line(fault);
  }
  if (!inbound) {
    // An empty directory would search the root of the file system: there is nothing a
    // run can do, and cron must not take it for a quiet run.
    run_log_line("INMSG in GALMS.MSG is not set: nothing done");
    fatal_error("The inbound mail directory (INMSG in GALMS.MSG) is not set.");
  }

  run_log_start();
  recover_claims();
  if (!dir_first(&run.find_record, run.search_pattern, 0)) {
    con_printf("\n\nNothing to Import...\n\n");
  } else {
    walk();
  }
  const std::string passed = passed_over_line();
  if (!passed.empty()) {
    say(passed);
    run_log_line(passed);
  }
  if (run.not_looked_at > 0) {
    say("Stopped before " + std::to_string(run.not_looked_at) +
        " mail files were looked at; they wait for the next run.");
  }
  std::uint16_t status = finish();
  run_log_end();
  platform::run_lock_release();
  return status;
}

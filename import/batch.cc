// The batch of claimed mail files and its transaction.
#include "import/batch.h"

#include <cstring>
#include <string>
#include <vector>

#include "import/claims.h"
#include "import/host_access.h"
#include "import/host_records.h"
#include "import/import_run.h"
#include "import/message_post.h"
#include "platform/clock.h"
#include "platform/dir_changes.h"

namespace {

struct Batch {
  bool open = false;
  std::uint64_t opened_at = 0;                   // steady_ms
  std::uint32_t first_number = 0;                // the counter at 450 when the batch read it
  platform::OpenDirectory* directory = nullptr;  // the mail directory, from the first claim
  std::vector<std::string> claims;               // claimed in the open batch
  bool stranded = false;  // a claim of this run that has no record and kept its claim name
  int max_files = kBatchFiles;
  std::uint32_t max_millis = kBatchMillis;
};

Batch batch;

void open_batch() {
  ImportRun& run = import_run;
  btv_begin();
  claims_remove_forgotten(run.claims_file);
  btv_select(run.variables_file);
  btv_get(run.variables, kVariablesKeyValue, 0, kBtvGetEqual);
  batch.first_number = host::get_le32(run.variables, host::kVblLastMessage);
  batch.open = true;
  batch.opened_at = platform::steady_ms();
}

void commit_batch() {
  ImportRun& run = import_run;
  if (!batch.open) return;
  platform::directory_sync(batch.directory);
  if (host::get_le32(run.variables, host::kVblLastMessage) != batch.first_number) {
    btv_select(run.variables_file);
    btv_update(run.variables);
  }
  btv_end();
  batch.open = false;
  bool deleted = false;
  for (const std::string& path : batch.claims) {
    // A file that cannot be deleted keeps its record: the next run deletes it.
    if (platform::directory_remove(batch.directory, entry_name(path.c_str()))) {
      claims_forget(path);
      deleted = true;
    }
  }
  batch.claims.clear();
  if (deleted) platform::directory_sync(batch.directory);
}

// Before the run's first claim: the directories can be written, the claims file is
// attached (the record manager attaches nothing inside a transaction), and the run's
// mark is recorded.
bool start_claiming() {
  ImportRun& run = import_run;
  ensure_writable();
  batch.directory = platform::directory_open(run.mail_directory);
  if (batch.directory == nullptr) return false;
  if (run.claims_file == nullptr) run.claims_file = claims_open();
  claims_begin_run(run.claims_file, run.mail_directory);
  return true;
}

bool unchanged(const platform::FileFacts& facts) {
  platform::FileFacts now{};
  return platform::file_facts(import_run.mail_file, &now) && now.size == facts.size &&
         now.modified_ns == facts.modified_ns;
}

}  // namespace

Claim batch_claim(const platform::FileFacts& facts, std::string* why) {
  ImportRun& run = import_run;
  if (batch.directory == nullptr && !start_claiming()) {
    *why = platform::change_error_text();
    return Claim::refused;
  }
  char claim[kClaimRecordLength];
  if (!claim_path_of(run.mail_path, run_mark(), claim, sizeof claim)) {
    *why = "its name is too long for a claim";
    return Claim::refused;
  }
  const char* name = entry_name(run.mail_path);
  if (!platform::directory_rename_new(batch.directory, name, entry_name(claim))) {
    *why = platform::change_error_text();
    return Claim::refused;
  }
  // A writer that still had the file open may have changed it since it was read.
  if (!unchanged(facts)) {
    if (!platform::directory_rename_new(batch.directory, entry_name(claim), name))
      batch.stranded = true;
    return Claim::changed;
  }
  if (!batch.open) open_batch();
  claims_add(run.claims_file, claim);
  batch.claims.emplace_back(claim);
  return Claim::claimed;
}

void batch_check() {
  if (!batch.open) return;
  if (static_cast<int>(batch.claims.size()) >= batch.max_files ||
      platform::steady_ms() - batch.opened_at >= batch.max_millis) {
    commit_batch();
  }
}

void batch_finish() {
  commit_batch();
  if (batch.directory == nullptr) return;
  platform::directory_close(batch.directory);
  batch.directory = nullptr;
  // The run's mark goes with its last claim: a claim left without a record keeps it.
  if (!batch.stranded) claims_forget(run_record(run_mark(), import_run.mail_directory));
  batch.stranded = false;
  claims_remove_forgotten_now(import_run.claims_file);
}

void batch_set_limits(int files, std::uint32_t millis) {
  batch.max_files = files;
  batch.max_millis = millis;
}

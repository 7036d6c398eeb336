// The batch of claimed mail files and its transaction.
#include "import/batch.h"

#include <cstring>
#include <string>
#include <vector>

#include "import/claims.h"
#include "import/host_records.h"
#include "import/import_run.h"
#include "import/message_post.h"
#include "platform/clock.h"
#include "platform/dir_changes.h"

namespace {

constexpr std::int16_t kGetEqual = 5;

struct Batch {
  bool open = false;
  std::uint64_t opened_at = 0;                   // steady_ms
  std::uint32_t first_number = 0;                // the counter at 450 when the batch read it
  platform::OpenDirectory* directory = nullptr;  // the mail directory, from the first claim
  std::vector<std::string> claims;               // claimed in the open batch
  std::vector<std::string> deleted;  // deleted after a commit; their records still there
  int max_files = kBatchFiles;
  std::uint32_t max_millis = kBatchMillis;
};

Batch batch;

void open_batch() {
  ImportRun& run = import_run;
  // The claims file is attached before the transaction begins: the record manager
  // attaches nothing inside one.
  if (run.claims_file == nullptr) run.claims_file = claims_open();
  btv_begin();
  for (const std::string& path : batch.deleted) claims_remove(run.claims_file, path.c_str());
  batch.deleted.clear();
  btv_select(run.variables_file);
  btv_get(run.variables, kVariablesKeyValue, 0, kGetEqual);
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
  for (const std::string& path : batch.claims) {
    // A file that cannot be deleted keeps its record: the next run deletes it.
    if (platform::directory_remove(batch.directory, entry_name(path.c_str()))) {
      batch.deleted.push_back(path);
    }
  }
  batch.claims.clear();
  if (!batch.deleted.empty()) platform::directory_sync(batch.directory);
}

}  // namespace

bool batch_claim() {
  ImportRun& run = import_run;
  char claim[kClaimRecordLength];
  if (!claim_path_of(run.mail_path, claim, sizeof claim)) return false;
  if (batch.directory == nullptr) {
    // Every mail path of the run lies in the one directory of the search pattern.
    const char* mail_path = run.mail_path;
    std::string directory(mail_path, entry_name(mail_path));
    batch.directory = platform::directory_open(directory.c_str());
    if (batch.directory == nullptr) return false;
  }
  if (!claim_file(batch.directory, run.mail_path, claim)) return false;
  if (!batch.open) open_batch();
  claims_add(run.claims_file, claim);
  batch.claims.emplace_back(claim);
  return true;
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
  platform::directory_close(batch.directory);
  batch.directory = nullptr;
  if (batch.deleted.empty()) return;
  btv_begin();
  for (const std::string& path : batch.deleted) {
    claims_remove(import_run.claims_file, path.c_str());
  }
  btv_end();
  batch.deleted.clear();
}

void batch_set_limits(int files, std::uint32_t millis) {
  batch.max_files = files;
  batch.max_millis = millis;
}

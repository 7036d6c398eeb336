// The batch of claimed mail files and its transaction.
#include "import/batch.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/output.h"
#include "fatal/fatal.h"
#include "import/claims.h"
#include "import/host_access.h"
#include "import/host_records.h"
#include "import/import_run.h"
#include "import/message_post.h"
#include "import/run_log.h"
#include "platform/clock.h"
#include "platform/dir_changes.h"
#include "platform/dir_removals.h"

namespace {

// One claimed file of the open batch: its claim, and when it is posted its records.
// A message is kept without the longest run of zeros of its text (a mail's short text
// in its 16 KB field), so that a batch of 250 holds a few hundred KB, not 4 MB.
struct Pending {
  std::string claim;
  bool posted = false;
  std::vector<std::uint8_t> message;  // as inserted, the zeros from gap_at left out
  std::size_t gap_at = 0, gap = 0;    // where the run of zeros was, and its length
  std::vector<std::uint8_t> gateway;
};

// The longest run of zero bytes of the message's text; its fixed part (the number among
// it) is kept as it is.
void keep_message(Pending* p, const std::uint8_t* message, std::size_t length) {
  std::size_t best_at = length, best = 0;
  for (std::size_t i = host::kMsgText; i < length;) {
    const void* zero = std::memchr(message + i, 0, length - i);
    if (zero == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - message);
    // The run's end, eight bytes at a time over the long runs of a short text's field.
    std::size_t end = i;
    for (std::uint64_t word = 0; end + sizeof word <= length; end += sizeof word) {
      std::memcpy(&word, message + end, sizeof word);
      if (word != 0) break;
    }
    while (end < length && message[end] == 0) ++end;
    if (end - i > best) {
      best_at = i;
      best = end - i;
    }
    i = end;
  }
  p->gap_at = best_at;
  p->gap = best;
  p->message.assign(message, message + best_at);
  p->message.insert(p->message.end(), message + best_at + best, message + length);
}

// The message as it is inserted, in out.
void whole_message(const Pending& p, std::vector<std::uint8_t>* out) {
  out->assign(p.message.begin(), p.message.begin() + static_cast<std::ptrdiff_t>(p.gap_at));
  out->resize(p.gap_at + p.gap, 0);
  out->insert(out->end(), p.message.begin() + static_cast<std::ptrdiff_t>(p.gap_at),
              p.message.end());
}

struct Batch {
  bool open = false;
  std::uint64_t opened_at = 0;                   // steady_ms
  std::uint32_t first_number = 0;                // the counter at 450 when the batch read it
  platform::OpenDirectory* directory = nullptr;  // the mail directory, from the first claim
  std::uint32_t number = 1;                      // of the open batch (or the next) in the run
  std::vector<Pending> files;                    // claimed in the open batch
  std::vector<std::string> backs;     // the open batch's claims never posted that kept the name
  std::vector<std::string> deleting;  // the committed batch's claims, being deleted
  std::string deleting_record;        // the committed batch's record
  bool unsynced = false;  // entries of the directory renamed or deleted since its last sync
  bool stranded = false;  // a claim of this run left for the next run, or its batch's record
  int max_files = kBatchFiles;
  std::uint32_t max_millis = kBatchMillis;
};

Batch batch;

// A batch opens with the counters as they are now, read outside any transaction: its
// messages are numbered from them while the batch is prepared, and nothing of the host
// files is held until the batch is written.
void open_batch() {
  ImportRun& run = import_run;
  btv_select(run.variables_file);
  btv_get(run.variables, kVariablesKeyValue, 0, kBtvGetEqual);
  batch.first_number = host::get_le32(run.variables, host::kVblLastMessage);
  batch.open = true;
  batch.opened_at = platform::steady_ms();
}

// Another program posted since the batch opened: the batch's messages take the numbers
// after its own, and the run says so, since the lines it gave them say other numbers.
void renumber(std::uint32_t last) {
  const std::uint32_t moved = last - batch.first_number;
  for (Pending& p : batch.files) {
    if (!p.posted) continue;
    host::put_le32(p.message.data(), host::kMsgNumber,
                   host::get_le32(p.message.data(), host::kMsgNumber) + moved);
    host::put_le32(p.gateway.data(), host::kGwNumber,
                   host::get_le32(p.gateway.data(), host::kGwNumber) + moved);
  }
  const std::string line =
      "Another program posted to the host while this batch was prepared: "
      "its messages are numbered from " +
      std::to_string(last + 1) + ", not from " + std::to_string(batch.first_number + 1) + ".";
  con_printf("\n%s\n", line.c_str());
  run_log_line(line);
  batch.first_number = last;
}

// The prepared batch written in one transaction: the records of the files the batch
// before deleted go, each claim gets its record and each posted file its message and
// gateway record, and the counters read fresh are advanced by what it posted. 0, or 85
// when another program holds a host file (the transaction is then rolled back); any other
// failure ends the run.
std::uint16_t write_batch() {
  ImportRun& run = import_run;
  btv_begin();
  claims_remove_forgotten(run.claims_file);
  std::uint8_t fresh[host::kVariablesLength];
  btv_select(run.variables_file);
  std::uint16_t status = btv_held_get(fresh, kVariablesKeyValue, 0, kBtvGetEqual);
  if (status == 0) {
    const std::uint32_t last = host::get_le32(fresh, host::kVblLastMessage);
    if (last != batch.first_number) renumber(last);
  }
  // The batch's record stands for each of its claims; a claim never posted that kept its
  // claim name has a record of its own that says so.
  if (status == 0) claims_add(run.claims_file, batch_record(run_mark(), batch_tag(batch.number)));
  for (const std::string& back : batch.backs) {
    if (status == 0) claims_add(run.claims_file, back_record(back));
  }
  std::uint32_t posted = 0;
  std::vector<std::uint8_t> message;
  for (const Pending& p : batch.files) {
    if (status != 0) break;
    if (!p.posted) continue;
    ++posted;
    btv_select(run.message_file);
    whole_message(p, &message);
    status = btv_held_insert_len(message.data(), static_cast<std::uint16_t>(message.size()));
    if (status == 5) btv_fail("INSERT");  // a number another program took, unseen
    if (status != 0) break;
    btv_select(run.gateway_file);
    std::vector<std::uint8_t> gateway = p.gateway;
    // A duplicate number adds no gateway record.
    status = btv_held_insert_len(gateway.data(), host::kGatewayLength);
    if (status == 5) status = 0;
  }
  if (status == 0 && posted > 0) {
    host::put_le32(fresh, host::kVblLastMessage, batch.first_number + posted);
    host::put_le16(
        fresh, host::kVblMessageCount,
        static_cast<std::uint16_t>(host::get_le16(fresh, host::kVblMessageCount) + posted));
    btv_select(run.variables_file);
    status = btv_held_update(fresh);
  }
  if (status != 0) {
    btv_abort();
    return status;
  }
  status = btv_held_end();
  if (status == 0) {
    std::memcpy(run.variables, fresh, sizeof fresh);
    claims_forgotten_gone();
  }
  return status;
}

// A host file that another program holds: the batch goes back as it came, each claimed
// file under its name again, and the run stops, for the next run to post them.
[[noreturn]] void give_back_and_stop() {
  const std::string explanation = btv_held_explanation();
  int back = 0;
  for (const Pending& p : batch.files) {
    const char* claim = entry_name(p.claim.c_str());
    if (platform::directory_rename_new(batch.directory, claim, claimed_name(claim))) ++back;
  }
  platform::directory_sync(batch.directory);
  run_log_line("a host file is in use by another program (" + explanation + "): the batch of " +
               std::to_string(batch.files.size()) + " mail files was not posted; " +
               std::to_string(back) + " are back under their names");
  fatal_explain(explanation.c_str());
  fatal_error(
      "The host files are in use by another program: the last %d mail files are not "
      "posted and wait for the next run. Run PELRIX again later.",
      static_cast<int>(batch.files.size()));
}

// Waits for the deletions of the batch committed last; its record is to go once the
// directory is synced. A file that could not be deleted keeps the batch's record (and
// the run's): the next run deletes it.
void finish_deletions() {
  const std::vector<int> errors = platform::removals_finish();
  bool all_gone = true;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (errors[i] == 0) continue;
    all_gone = false;
    run_log_line("could not delete " + batch.deleting[i] + " (" + std::strerror(errors[i]) +
                 "): its batch committed; the next run deletes it");
  }
  if (!errors.empty()) batch.unsynced = true;
  if (!batch.deleting_record.empty()) {
    if (all_gone) {
      claims_forget(batch.deleting_record);
    } else {
      batch.stranded = true;
    }
  }
  batch.deleting.clear();
  batch.deleting_record.clear();
}

void sync_directory() {
  platform::directory_sync(batch.directory);
  batch.unsynced = false;
}

// One sync of the mail directory makes both this batch's claims durable before its
// commit and the deletions of the batch before durable before their records go, in
// this batch's transaction. This batch's files are deleted on helper threads while the
// next batch is read and claimed.
void commit_batch() {
  if (!batch.open) return;
  finish_deletions();
  sync_directory();
  // The other program may let its file go in a moment: the batch is tried again within a
  // small budget, each time holding nothing between the tries.
  const std::uint64_t started = platform::steady_ms();
  while (write_batch() != 0) {
    if (platform::steady_ms() - started >= kBusyBudgetMillis) give_back_and_stop();
    platform::pause_ms(kBusyPauseMillis);
  }
  batch.open = false;
  std::vector<std::string> names;
  for (Pending& p : batch.files) {
    names.emplace_back(entry_name(p.claim.c_str()));
    batch.deleting.push_back(std::move(p.claim));
  }
  batch.files.clear();
  batch.backs.clear();
  batch.deleting_record = batch_record(run_mark(), batch_tag(batch.number));
  ++batch.number;
  platform::removals_start(batch.directory, std::move(names));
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
  if (!claim_path_of(run.mail_path, run_mark(), batch_tag(batch.number), claim, sizeof claim)) {
    *why = "its name is too long for a claim";
    return Claim::refused;
  }
  const char* name = entry_name(run.mail_path);
  if (!platform::directory_rename_new(batch.directory, name, entry_name(claim))) {
    *why = platform::change_error_text();
    return Claim::refused;
  }
  batch.unsynced = true;
  // A writer that still had the file open may have changed it since it was read.
  if (!unchanged(facts)) {
    if (!platform::directory_rename_new(batch.directory, entry_name(claim), name)) {
      // It keeps its claim name with the batch's tag: its own record, written with the
      // batch, says that it was never posted, and the next run gives it back.
      if (!batch.open) open_batch();
      batch.backs.emplace_back(entry_name(claim));
      batch.stranded = true;
    }
    return Claim::changed;
  }
  if (!batch.open) open_batch();
  Pending p;
  p.claim = claim;
  batch.files.push_back(std::move(p));
  return Claim::claimed;
}

void batch_post(const std::uint8_t* message, std::uint16_t length, const std::uint8_t* gateway) {
  Pending& p = batch.files.back();
  p.posted = true;
  keep_message(&p, message, length);
  p.gateway.assign(gateway, gateway + host::kGatewayLength);
}

void batch_check() {
  if (!batch.open) return;
  if (static_cast<int>(batch.files.size()) >= batch.max_files ||
      platform::steady_ms() - batch.opened_at >= batch.max_millis) {
    commit_batch();
  }
}

void batch_finish() {
  commit_batch();
  if (batch.directory == nullptr) return;
  finish_deletions();
  // Every rename and deletion durable before the records go: a claim name that came back
  // after a power loss without its run's record would be left for good.
  if (batch.unsynced) sync_directory();
  platform::directory_close(batch.directory);
  batch.directory = nullptr;
  // The run's mark goes with its last claim and batch record: one left keeps it.
  if (!batch.stranded) claims_forget(run_record(run_mark(), import_run.mail_directory));
  batch.stranded = false;
  claims_remove_forgotten_now(import_run.claims_file);
}

void batch_set_limits(int files, std::uint32_t millis) {
  batch.max_files = files;
  batch.max_millis = millis;
}

// pelrix --check: the host files and the claims, read without changing them.
#include <set>
#include <string>

#include "import/check_report.h"
#include "import/claims.h"
#include "import/host_records.h"
#include "import/import_run.h"
#include "import/message_post.h"
#include "platform/dir_changes.h"
#include "platform/dir_listing.h"
#include "platform/dos_path.h"
#include "platform/record_manager.h"

namespace {

// The file opened read-only, or nullptr with the problem said: what a run would meet. The
// file is the name's own or, on a host whose files are in the common SQLite layout, the
// FILE.db beside it.
BtvFile* open_checked(const char* name, std::uint16_t record_length) {
  // The name of the file behind this one, such as GALMSG.db for GALMSG.DAT. An empty answer skips
  // the write test and leaves it to the open below to say what is wrong.
  const std::string used = platform::record_manager_file_used(name);
  if (!used.empty() && !platform::file_writable(used.c_str())) {
    // Failing the write test is a problem for a run but not for the check, which opens read-only:
    // it goes on to the open, so the file's content still gets into the report. Both names are
    // shown when they differ, as in "GALMSG.DAT (GALMSG.db)".
    const std::string shown =
        used == name ? std::string(name) : std::string(name) + " (" + used + ")";
    check_problem(shown + " cannot be written (" + platform::change_error_text() +
                  "): a run stops when it opens it");
  }
  BtvFile* file = btv_try_open(name, record_length);
  if (file != nullptr) return file;
  if (btv_status == 12) {
    check_problem(std::string(name) + " is not there: a run stops with BTRIEVE OPEN ERROR 12");
    return nullptr;
  }
  const std::string journal = std::string(name) + "-journal";
  std::string why = "status " + std::to_string(btv_status) + " (" +
                    platform::record_manager_status_text(btv_status) + ")";
  const std::string reason = platform::record_manager_reason();
  if (!reason.empty()) why += ": " + reason;
  // The status alone does not tell a cut-off write from another refusal, so the journal must be
  // there as well; otherwise the general line with status and reason is given.
  if (btv_status == 46 && platform::entry_exists(journal.c_str())) {
    check_problem(std::string(name) + " has a journal of a write that was cut off beside it (" +
                  journal + "); a run rolls it back first. It is not read here: run pelrix or " +
                  "recman check " + name + ", then check again");
  } else {
    check_problem(std::string(name) + " cannot be opened: " + why);
  }
  return nullptr;
}

// Leaves the record in run.variables, where check_messages reads the last message number again. It
// must therefore succeed before check_messages is called.
bool check_variables() {
  ImportRun& run = import_run;
  btv_select(run.variables_file);
  if (!btv_obtain(run.variables, kVariablesKeyValue, 0, kBtvGetEqual)) {
    check_problem(
        "BBSVBL.DAT has no variables record \"key\": a run stops with BTRIEVE GET ERROR 4");
    return false;
  }
  const std::uint32_t last = host::get_le32(run.variables, host::kVblLastMessage);
  check_line("BBSVBL.DAT: last message number " + std::to_string(last) + ", message counter " +
             std::to_string(host::get_le16(run.variables, host::kVblMessageCount)));
  return true;
}

// Needs run.variables filled by check_variables and run.lookup_buffer allocated by the caller.
// What it finds is reported but does not change the result of check_host_files, so the mail files
// are examined even when the message base is empty.
void check_messages() {
  ImportRun& run = import_run;
  btv_select(run.message_file);
  const std::int32_t count = btv_record_count();
  // The last record by key 0 stands for the highest message number, so one read replaces a walk of
  // the whole file.
  if (count == 0 || !btv_obtain(run.lookup_buffer, nullptr, 0, kBtvGetLast)) {
    check_problem(
        "GALMSG.DAT holds no message: no forum can be found, every mail file with a "
        "forum is deleted unposted");
    return;
  }
  const std::uint32_t highest = host::get_le32(run.lookup_buffer, host::kMsgNumber);
  check_line("GALMSG.DAT: " + std::to_string(count) + " messages, the highest number " +
             std::to_string(highest));
  const std::uint32_t last = host::get_le32(run.variables, host::kVblLastMessage);
  // Equal numbers pass. With a counter of 100, a highest message of 2 is fine and one of 500 is a
  // problem; status 5 is Btrieve's duplicate key.
  if (last < highest) {
    check_problem("the last message number in BBSVBL.DAT (" + std::to_string(last) +
                  ") is below the highest message in GALMSG.DAT (" + std::to_string(highest) +
                  "): posting stops with BTRIEVE INSERT ERROR 5");
  }
}

// The claim names in the mail directory.
std::set<std::string> claim_names() {
  std::set<std::string> names;
  const std::string dir = import_run.mail_directory;
  // An empty directory setting means the current directory. A path that cannot be mapped gives an
  // empty set, as a directory without claims does.
  std::optional<std::string> host = platform::map_dos_path(dir.empty() ? "." : dir);
  if (!host) return names;
  // Only claim names are kept: a directory of many mail files holds few of them.
  platform::scan_directory(*host, [&](std::string_view name, platform::EntryKind kind) {
    if (kind != platform::EntryKind::regular || !name.starts_with(kClaimPrefix)) return;
    const std::string entry(name);
    if (claimed_name(entry.c_str())) names.insert(entry);
  });
  return names;
}

// What a run's recovery would do with each claim (claim_recovery.cc does it).
void check_claims() {
  const std::string dir = import_run.mail_directory;
  // This set shrinks on the way: a claim settled by its own record is erased in the first loop, so
  // the later loops see just the claims still to be judged.
  std::set<std::string> names = claim_names();
  ClaimRecords records;
  // A missing claims file is no problem here; testing for it first keeps open_checked from
  // reporting one.
  if (platform::entry_exists(kClaimsFile)) {
    BtvFile* claims = open_checked(kClaimsFile, kClaimRecordLength);
    // The problem is already reported, and without the records no claim could be told committed
    // from interrupted.
    if (claims == nullptr) return;
    records = claims_read(claims);
    btv_close(claims);
  }
  int finished_records = 0;
  for (const std::string& path : records.claims) {
    const std::string name = entry_name(path.c_str());
    // The record holds a whole path. What precedes the entry name must equal the mail directory
    // before the name is looked up, so a record for another directory erases nothing and is
    // counted as finished, like one whose file is gone.
    if (path.compare(0, path.size() - name.size(), dir) == 0 && names.erase(name) > 0) {
      check_line("claim " + path + ": its batch committed; a run deletes it");
    } else {
      ++finished_records;
    }
  }
  // Batch records whose claims are all gone wait only to be removed.
  std::set<std::string> batches_with_claims;
  for (const std::string& name : names) {
    const std::string tag = claim_batch(name.c_str());
    // Mark, dot and tag together make the key, since it has to match the entries of
    // records.batches in the loop below.
    if (!tag.empty()) batches_with_claims.insert(claim_mark(name.c_str()) + "." + tag);
  }
  for (const std::string& batch : records.batches)
    if (batches_with_claims.count(batch) == 0) ++finished_records;
  if (finished_records > 0) {
    check_line(kClaimsFile + std::string(": ") + std::to_string(finished_records) +
               " records of finished claims; a run removes them");
  }
  for (const std::string& name : names) {
    const std::string path = dir + name;
    const std::string mark = claim_mark(name.c_str());
    // Tested before the mark, so a committed claim is reported for deletion and does not reach the
    // checks for giving a name back.
    if (records.committed(name)) {
      check_line("claim " + path + ": its batch committed; a run deletes it");
      continue;
    }
    if (mark.empty() || records.runs.count(mark) == 0) {
      check_problem("claim " + path + ": no run here made it; a run leaves it alone");
      continue;
    }
    const std::string original = dir + claimed_name(name.c_str());
    if (platform::entry_exists(original.c_str())) {
      check_problem("claim " + path + ": of an interrupted run, but " + original +
                    " is there: a run cannot give it its name back");
    } else {
      check_line("claim " + path +
                 ": of an interrupted run whose batch never committed; a run "
                 "gives it back as " +
                 original + " and imports it");
    }
  }
  // Records of runs alone do not count, so a claims file that holds nothing else still gives this
  // line.
  if (records.claims.empty() && records.batches.empty() && names.empty())
    check_line("Claims: none");
}

}  // namespace

bool check_host_files() {
  ImportRun& run = import_run;
  // All three files are tried before any result is judged, so one report names each that fails to
  // open.
  run.variables_file = open_checked("BBSVBL.DAT", host::kVariablesLength);
  run.gateway_file = open_checked("GALMHS.DAT", host::kGatewayLength);
  run.message_file = open_checked("GALMSG.DAT", host::kMessageLength);
  // The gateway file is left out: looking up a forum does not need it, so its loss is a problem
  // but does not stop the look at the mail.
  bool usable = run.variables_file != nullptr && run.message_file != nullptr;
  if (usable) usable = check_variables();
  if (usable) check_messages();
  if (run.gateway_file != nullptr) {
    btv_select(run.gateway_file);
    check_line("GALMHS.DAT: " + std::to_string(btv_record_count()) + " gateway records");
  }
  check_claims();
  return usable;
}

// Also called when check_host_files gave false, so some handles may be nullptr. They are cleared
// because import_run is shared and would otherwise keep pointers to closed files.
void close_checked_files() {
  ImportRun& run = import_run;
  btv_close(run.message_file);
  btv_close(run.gateway_file);
  btv_close(run.variables_file);
  run.message_file = run.gateway_file = run.variables_file = nullptr;
}

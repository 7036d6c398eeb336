// Start-up recovery: the claims an interrupted run left behind are finished before the
// walk, so that every mail file is posted once and none is hidden under a claim name.
#include <optional>
#include <set>
#include <string>

#include "console/output.h"
#include "import/claims.h"
#include "import/host_access.h"
#include "import/import_run.h"
#include "import/run_log.h"
#include "platform/dir_changes.h"
#include "platform/dir_listing.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

// The claim names in the mail directory (read once: a directory of many mail files is
// not read again for each claim).
std::set<std::string> claims_in(const std::string& directory) {
  std::set<std::string> names;
  std::optional<std::string> host = platform::map_dos_path(directory.empty() ? "." : directory);
  if (!host) return names;
  // Only claim names are kept: a directory of many mail files holds few of them.
  platform::scan_directory(*host, [&](std::string_view name, platform::EntryKind kind) {
    if (kind != platform::EntryKind::regular || !name.starts_with(kClaimPrefix)) return;
    const std::string entry(name);
    if (claimed_name(entry.c_str())) names.insert(entry);
  });
  return names;
}

// Whether two DOS directories ("MHS\IN\", "mhs/in/") are the same one on the disk.
bool same_directory(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::optional<std::string> x = platform::map_dos_path(a.empty() ? "." : a);
  std::optional<std::string> y = platform::map_dos_path(b.empty() ? "." : b);
  return x && y && *x == *y;
}

void say_foreign(const std::string& path) {
  con_printf("\nNo run here made this claim, left as it is: %s\n", path.c_str());
  run_log_line("left " + path + " alone: no run here made that claim");
}

}  // namespace

void recover_claims() {
  const std::string mail_directory = import_run.mail_directory;
  std::set<std::string> unrecorded = claims_in(mail_directory);
  if (!platform::entry_exists(kClaimsFile)) {
    // No run here ever claimed a file: nothing of that form is a claim of ours.
    for (const std::string& name : unrecorded) say_foreign(mail_directory + name);
    return;
  }

  std::int32_t finished = 0;
  std::int32_t given_back = 0;
  BtvFile* claims = claims_open();
  const ClaimRecords records = claims_read(claims);

  // Claims of committed batches: delete the files still there. A record goes once its
  // file is gone; one whose file cannot be deleted stays for the next run, and so does
  // the claim, which is never given back.
  for (const std::string& path : records.claims) {
    std::size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // The record names the directory as the run that claimed named it.
    bool here = same_directory(path.substr(0, cut + 1), mail_directory);
    bool there = claimed_name(name.c_str()) != nullptr &&
                 (here ? unrecorded.count(name) > 0 : platform::entry_exists(path.c_str()));
    if (here) unrecorded.erase(name);
    if (there) {
      ensure_writable();
      if (!platform::file_delete(path.c_str())) {
        run_log_line("could not delete " + path + " (" + platform::change_error_text() +
                     "): its batch committed; the next run tries again");
        continue;
      }
      ++finished;
      run_log_line("deleted " + path + ": posted by an interrupted run");
    }
    claims_forget(path);
  }

  // Claims of this form: of a committed batch (its record there, and none of the claim's
  // own saying it was never posted), finished; of a run here otherwise, their batch never
  // committed and nothing of them was posted; of no run here, not ours to touch.
  std::set<std::string> marks_left;
  for (const std::string& claim : unrecorded) {
    const std::string path = mail_directory + claim;
    const std::string mark = claim_mark(claim.c_str());
    if (records.committed(claim)) {
      ensure_writable();
      if (platform::file_delete(path.c_str())) {
        ++finished;
        run_log_line("deleted " + path + ": posted by an interrupted run");
      } else {
        run_log_line("could not delete " + path + " (" + platform::change_error_text() +
                     "): its batch committed; the next run tries again");
        marks_left.insert(mark);
      }
      continue;
    }
    if (mark.empty() || records.runs.count(mark) == 0) {
      say_foreign(path);
      continue;
    }
    std::string original = mail_directory + claimed_name(claim.c_str());
    ensure_writable();
    if (platform::rename_new(path.c_str(), original.c_str())) {
      ++given_back;
      run_log_line("gave " + original + " its name back: an interrupted run claimed it");
    } else {
      const std::string why = platform::change_error_text();
      con_printf("\nCould not give back file: %s! (%s)\n", original.c_str(), why.c_str());
      run_log_line("could not give " + original + " its name back (" + why + "); it stays " + path +
                   " for the next run");
      marks_left.insert(mark);
    }
  }
  // A run's records go with the last of its claims in this directory: its own, its
  // batches' and those of its claims never posted.
  std::set<std::string> marks_done;
  for (const auto& [mark, dir] : records.runs) {
    if (same_directory(dir, mail_directory) && marks_left.count(mark) == 0) {
      claims_forget(run_record(mark, dir));
      marks_done.insert(mark);
    }
  }
  for (const std::string& batch : records.batches) {
    const std::string mark = batch.substr(0, batch.find('.'));
    if (marks_done.count(mark) > 0) claims_forget(kBatchPrefix + batch);
  }
  for (const std::string& back : records.backs) {
    if (marks_done.count(claim_mark(back.c_str())) > 0) claims_forget(back_record(back));
  }

  // The names back and the files gone are on the disk before their records go.
  if (finished > 0 || given_back > 0)
    platform::sync_directory(mail_directory.empty() ? "." : mail_directory.c_str());
  if (claims_forgetting()) ensure_writable();
  claims_remove_forgotten_now(claims);
  btv_close(claims);
  if (finished > 0 || given_back > 0) {
    con_printf("\nInterrupted run: %s claimed mail files finished, ", long_to_text(finished));
    con_printf("%s given back.\n", long_to_text(given_back));
  }
}

// Claims of mail files. Before the run posts or deletes a mail file it renames it, in
// its own directory, to its claim name: kClaimPrefix, the run's mark, a dot, its batch's
// tag, a dot and the file's own name (".pelrix-claim.r3f9a0c12.b00000007.00000101").
// That is no DOS name, so the directory search never returns it (neither to this run nor
// to the BBS), and the file's name comes back by cutting the prefix, the mark and the tag
// off. The claims file PELCLAIM.DAT holds a record for each run that claims (its mark,
// written and committed before its first claim) and one for each batch (written in the
// batch's transaction): a claim whose batch has a record belongs to a committed batch and
// waits only to be deleted, unless it has a record of its own that says it was never
// posted; any other claim with the mark of a recorded run belongs to a batch that never
// committed and gets its name back; anything else of that form is no claim of a run here
// and is left alone. import/CLAIMS.md describes the whole scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/btrieve.h"

// The claims file, in the host directory; made on first use.
inline constexpr char kClaimsFile[] = "PELCLAIM.DAT";
// A record of the claims file, zero-filled text: the claim's path as the run names it,
// or a run's record. The whole record is key 0 (zstring, unique).
inline constexpr std::uint16_t kClaimRecordLength = 160;
inline constexpr char kClaimPrefix[] = ".pelrix-claim.";
// A run's record: kRunPrefix, the mark, a blank and the directory it claims in.
inline constexpr char kRunPrefix[] = ".pelrix-run.";
// A batch's record: kBatchPrefix, the run's mark, a dot and the batch's tag.
inline constexpr char kBatchPrefix[] = ".pelrix-batch.";
// The record of a claim of a committed batch that was never posted: kBackPrefix and its
// claim name (in its run's directory).
inline constexpr char kBackPrefix[] = ".pelrix-back.";
// A mark: "r" and eight hexadecimal digits; a batch's tag: "b" and eight hexadecimal
// digits. Nine characters each, so that no DOS name (eight at most before a dot) is taken
// for one.
inline constexpr std::size_t kMarkLength = 9;

// The tag of the run's batch of that number ("b00000007").
std::string batch_tag(std::uint32_t number);

// The claim path of a mail path under a mark and a batch's tag: the same directory, the
// claim name. False when it does not fit into a claim record.
bool claim_path_of(const char* mail_path, const char* mark, const std::string& tag,
                   char* claim_path, std::size_t size);

// The name a claim name was made from; nullptr when name is not a claim name. Names
// without a batch's tag (".pelrix-claim.MARK.NAME") or a mark (".pelrix-claim.NAME"), as
// runs made them before, count as claim names too.
const char* claimed_name(const char* name);

// The mark of a claim name; "" when it has none.
std::string claim_mark(const char* name);

// The batch's tag of a claim name; "" when it has none.
std::string claim_batch(const char* name);

// The last component of a DOS path: what follows its last separator.
const char* entry_name(const char* path);

// Opens the claims file, making it first when it does not exist. Not inside a
// transaction: the record manager attaches no new file there.
BtvFile* claims_open();

// What the claims file holds: the runs by mark with the directory each claims in, the
// committed batches, the claims of committed batches that were never posted, and the
// paths of committed claims as runs recorded them before batches had records.
struct ClaimRecords {
  std::map<std::string, std::string> runs;
  std::set<std::string> batches;  // "MARK.TAG"
  std::set<std::string> backs;    // claim names
  std::vector<std::string> claims;

  // Whether the claim (a claim name with a tag) belongs to a committed batch and was
  // posted.
  bool committed(const std::string& claim) const;
};
ClaimRecords claims_read(BtvFile* claims);

// Makes this run's mark and commits its record, in a transaction of its own; before the
// run's first claim, so that a claim name with the mark never stands on the disk without
// it. dir is the directory the run claims in.
void claims_begin_run(BtvFile* claims, const char* dir);

// This run's mark; "" before claims_begin_run.
const char* run_mark();

// Adds a record (batch_record, back_record) to the claims file, in the open transaction.
void claims_add(BtvFile* claims, const std::string& record);

// Records to remove: a claim's path (of the older form), a run's, a batch's or a claim's
// record.
void claims_forget(const std::string& record);
std::string run_record(const std::string& mark, const std::string& dir);
std::string batch_record(const std::string& mark, const std::string& tag);
std::string back_record(const std::string& claim_name);
// Whether records wait to be removed.
bool claims_forgetting();

// Removes the records claims_forget was given, in the caller's open transaction; they
// stay given until claims_forgotten_gone, which the caller calls once it committed.
void claims_remove_forgotten(BtvFile* claims);
void claims_forgotten_gone();

// The same in a transaction of its own, when there are any.
void claims_remove_forgotten_now(BtvFile* claims);

// Finishes the claims that an interrupted run left in the mail directory (the run's
// mail_directory): a claim with a record is deleted, one of a recorded run without a
// record gets its name back, then the records go. Says what it did on the screen and in
// the run log. Touches the record manager only when the claims file exists.
void recover_claims();

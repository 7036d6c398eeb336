// Claims of mail files. Before the run posts or deletes a mail file it renames it, in
// its own directory, to its claim name: kClaimPrefix followed by the file's own name.
// That is no DOS name, so the directory search never returns it (neither to this run nor
// to the BBS), and the file's name comes back by cutting the prefix off. A claimed file
// has a record in the claims file PELCLAIM.DAT, written in the transaction of its batch:
// a claim with a record belongs to a committed batch and waits only to be deleted; a
// claim without one belongs to a batch that never committed and gets its name back.
// import/CLAIMS.md describes the whole scheme.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/btrieve.h"
#include "platform/dir_changes.h"

// The claims file, in the host directory; made on first use.
inline constexpr char kClaimsFile[] = "PELCLAIM.DAT";
// A record of the claims file: the claim's path as the run names it, zero-filled. The
// whole record is key 0 (zstring, unique).
inline constexpr std::uint16_t kClaimRecordLength = 160;
inline constexpr char kClaimPrefix[] = ".pelrix-claim.";

// The claim path of a mail path: the same directory, the claim name. False when it does
// not fit into a claim record.
bool claim_path_of(const char* mail_path, char* claim_path, std::size_t size);

// The name a claim name was made from; nullptr when name is not a claim name.
const char* claimed_name(const char* name);

// The last component of a DOS path: what follows its last separator.
const char* entry_name(const char* path);

// Renames the mail file to its claim path in the mail directory held open, never over
// another file. False, with the file left as it was, when it cannot be claimed.
bool claim_file(platform::OpenDirectory* directory, const char* mail_path, const char* claim_path);

// Opens the claims file, making it first when it does not exist. Not inside a
// transaction: the record manager attaches no new file there.
BtvFile* claims_open();

// Adds the record of a claim to the claims file, in the open transaction.
void claims_add(BtvFile* claims, const char* claim_path);

// Removes the record of a claim, when there is one.
void claims_remove(BtvFile* claims, const char* claim_path);

// Finishes the claims that an interrupted run left: a claim with a record is deleted, one
// without a record in the directory of the search pattern's mail files gets its name
// back, then the records go. Says how many of each on the screen when there were any.
// Touches the record manager only when the claims file exists.
void recover_claims(const char* search_pattern);

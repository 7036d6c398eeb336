// Batches: the mail files that the run claims are posted together, one transaction for
// up to a bounded number of files or a bounded time. Before the run's first claim its
// mark is recorded and committed in the claims file (claims.h). A batch opens at its
// first claim, with the counters read into the run's copy (so that a change another
// program made between batches is kept); its files are claimed, their names carrying
// the batch's tag, and their records made in memory, numbered from that copy, and nothing
// of the host files is held meanwhile. It is written when it is full, when its time is
// up, when the walk ends or a key stops it: the deletions of the batch before are waited
// for, the mail directory is synced (this batch's claims and those deletions durable
// before the commit), then one transaction removes the record of the batch before, reads
// the counters fresh (renumbering the batch should another program have posted since it
// opened), adds the batch's record (it stands for every claim with the batch's tag) and
// each message with its gateway record, writes the counters back if it posted, and ends;
// then its claimed files are deleted on helper threads while the next batch is read and
// claimed. A host file that another program holds (85) rolls the transaction back; it is
// tried again for at most kBusyBudgetMillis, and then the batch's files get their names
// back and the run stops. Any other fatal error before the commit leaves the batch's
// claims without a batch record, for the next run to give back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

enum class Claim {
  claimed,  // renamed, recorded in the open batch
  refused,  // could not be renamed; it is as it was (why says so)
  changed,  // changed after it was read; it has its name back (or, when even that
            // failed, stays claimed for the next run to give back)
};

// Claims the run's current mail file, still open as it was read (facts), into the open
// batch, opening one when none is open: renames it to its claim name, makes sure it is
// still what was read. Before the run's first claim the host and
// inbound directories are probed (host_access.h) and the run's mark recorded.
Claim batch_claim(const platform::FileFacts& facts, std::string* why);

// Adds the records of the file just claimed, to be posted when the batch is written:
// the message (length bytes, as inserted) and its gateway record.
void batch_post(const std::uint8_t* message, std::uint16_t length, const std::uint8_t* gateway);

// Commits the open batch when it holds its largest number of files or has been open
// for its longest time.
void batch_check();

// Commits the open batch and removes the records of every file the run has deleted and
// the run's own; afterwards no claim of this run is left.
void batch_finish();

// Test seam: the bounds of a batch (by default kBatchFiles and kBatchMillis).
void batch_set_limits(int files, std::uint32_t millis);

inline constexpr int kBatchFiles = 250;
inline constexpr std::uint32_t kBatchMillis = 200;
// A batch that a held host file refuses is tried again after kBusyPauseMillis, for at
// most kBusyBudgetMillis in all.
inline constexpr std::uint64_t kBusyBudgetMillis = 2000;
inline constexpr int kBusyPauseMillis = 100;

// Batches: the mail files that the run claims are posted together, one transaction for
// up to a bounded number of files or a bounded time. A batch opens at its first claim:
// its transaction begins, the records of the files that the batch before deleted go,
// and the counters are read fresh into the run's copy, so that a change another program
// made between batches is kept. It commits when it is full, when its time is up, when
// the walk ends or a key stops it: the mail directory is synced (the claims durable
// before the commit), the counters are written back if it posted, the transaction ends,
// then the claimed files are deleted and the directory synced again (the deletions
// durable before their records go, in a later transaction). A fatal error before the
// commit leaves the batch's claims without records, for the next run to give back.
#pragma once

#include <cstdint>

// Claims the run's current mail file into the open batch (opening one when none is
// open): renames it to its claim name and adds its record. False when the file cannot be
// claimed; it is then left as it was and no batch is opened for it.
bool batch_claim();

// Commits the open batch when it holds its largest number of files or has been open
// for its longest time.
void batch_check();

// Commits the open batch and removes the records of every file the run has deleted;
// afterwards no claim of this run is left.
void batch_finish();

// Test seam: the bounds of a batch (by default kBatchFiles and kBatchMillis).
void batch_set_limits(int files, std::uint32_t millis);

inline constexpr int kBatchFiles = 250;
inline constexpr std::uint32_t kBatchMillis = 200;

// Batches: the mail files that the run claims are posted together, one transaction for
// up to a bounded number of files or a bounded time. Before the run's first claim its
// mark is recorded and committed in the claims file (claims.h). A batch opens at its
// first claim: its transaction begins, the records of the files that the batch before
// deleted go, and the counters are read fresh into the run's copy, so that a change
// another program made between batches is kept. It commits when it is full, when its
// time is up, when the walk ends or a key stops it: the mail directory is synced (the
// claims durable before the commit), the counters are written back if it posted, the
// transaction ends, then the claimed files are deleted and the directory synced again
// (the deletions durable before their records go, in a later transaction). A fatal
// error before the commit leaves the batch's claims without records, for the next run
// to give back.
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
// still what was read, and adds its record. Before the run's first claim the host and
// inbound directories are probed (host_access.h) and the run's mark recorded.
Claim batch_claim(const platform::FileFacts& facts, std::string* why);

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

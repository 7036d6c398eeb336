// The run lock: one PELRIX run at a time on a host directory. An exclusive flock on the
// directory itself, held from run_lock_take until run_lock_release or the process ends.
#pragma once

namespace platform {

enum class RunLock { held, busy, unavailable };

// Takes the lock on the host directory path without waiting: held when this process
// now holds it, busy when another run holds it, unavailable when the directory cannot
// be opened or locked at all.
RunLock run_lock_take(const char* directory);

// Gives the lock back; nothing when none is held.
void run_lock_release();

// Who holds the lock on the host directory path, without taking it (a run starting at
// that moment must not find it taken): the process id of the holder, 0 when nobody holds
// it, -1 when that cannot be told.
int run_lock_holder(const char* directory);

}  // namespace platform

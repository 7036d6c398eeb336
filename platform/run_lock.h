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

}  // namespace platform

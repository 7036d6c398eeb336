// Deleting many entries of an open directory on helper threads while the caller's thread
// goes on: the import deletes a committed batch's mail files so, because each deletion
// may wait on the disk. The helpers do nothing but delete the entries they are given,
// through the platform's file calls (file_calls.h) and past the refusal seam of
// dir_changes.h, exactly as directory_remove does; they block every signal, so that
// signals still reach the caller's thread. Nothing of it is durable before the caller
// syncs the directory. One set of deletions is under way at a time; an exit of the
// process waits for it.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct OpenDirectory;

// Starts deleting the entries of those names in dir and returns at once; deletions still
// under way are waited for first. dir must stay open until removals_finish.
void removals_start(OpenDirectory* dir, std::vector<std::string> names);

// Waits for the deletions under way and says what became of them: for each name given,
// in that order, 0 when its entry was deleted, else why not (the system's error number;
// the entry stays). Empty when none were under way.
std::vector<int> removals_finish();

// Test seam: the number of helper threads (kRemovalThreads by default; 0 deletes on the
// caller's thread, within removals_start).
void set_removal_threads(int threads);

inline constexpr int kRemovalThreads = 4;

}  // namespace platform

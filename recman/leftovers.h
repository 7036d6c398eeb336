// What an Engine's connection and Create leave beside the files, and the removal of what
// dead ones left behind.
//
// A connection's main database is an empty file, its mark, named ".recman-XXXXXX", which
// the connection holds locked (flock) for as long as it lives. A commit over several
// files makes its super-journal beside the mark, "<mark>-mj...". When a process dies
// during such a commit, SQLite's recovery of the files removes the super-journal only when
// the child journals already named it; a mark and a super-journal that no journal names
// stay behind. remove_leftovers takes away exactly those of dead connections:
// - a super-journal is removed only when its mark is unlocked (its connection is gone,
//   so no commit is under way with it) and no journal names it any more (SQLite's own
//   recovery no longer needs it): neither a journal that it lists nor a journal in its
//   directory has it as its super-journal;
// - a super-journal without its mark (made before connections had marks) counts as dead
//   only when it has not been touched for kUnmarkedGrace;
// - a dead mark goes with the last of its super-journals;
// - a file that a Create which died was laying out under its temporary name goes with its
//   journal when nobody holds it and it holds nothing another program committed (the
//   rule is in creation_leftovers.cc).
// A journal that is not hot (journal_is_headless) does not keep a super-journal; the
// engine removes such a journal itself when it opens its file, under the file's write
// lock, so that no writer is using it.
#pragma once

#include <chrono>
#include <string>

namespace recman {

inline constexpr const char* kMarkPrefix = ".recman-";
inline constexpr std::chrono::seconds kUnmarkedGrace{600};

// The directory a path names a file in ("." for a bare name).
std::string directory_of(const std::string& path);

// The connection's mark: a new empty file in dir, locked while fd stays open. False when
// dir cannot hold one.
bool make_mark(const std::string& dir, std::string* path, int* fd);

// Removes the mark of a connection that ended; its fd is closed.
void drop_mark(const std::string& path, int fd);

// True when the rollback journal at path exists and is not hot: its first byte is zero (or
// it is empty), as SQLite leaves a journal whose process died before it was complete.
// SQLite never plays such a journal back, and its file was not touched under it; only
// the file's next writer would clear it away.
bool journal_is_headless(const std::string& path);

// Removes from dir the super-journals and marks that dead connections left and nothing
// needs any more; own_mark is the caller's. Best effort: whatever cannot be read or
// removed stays.
void remove_leftovers(const std::string& dir, const std::string& own_mark);

}  // namespace recman

// Changes to the entries of a directory, as the run's claims of mail files need them: a
// rename that never replaces another entry, a sync that makes a directory's renames and
// deletions durable through a power loss, and a test seam that refuses a rename or a
// deletion the way the system would (tests run as root, who may rename anything). Names
// are DOS names and go through map_dos_path.
#pragma once

namespace platform {

// True when an entry of that name exists; a symbolic link counts as itself.
bool entry_exists(const char* dos_name);

// Renames the entry from to the name to, which must not exist: an existing entry of that
// name is never replaced. The new name's last component is taken as written (not looked
// up ignoring case). False, with nothing changed, when it could not be done.
bool rename_new(const char* from, const char* to);

// Writes the directory's own entries to the disk (fsync of the directory), so that the
// renames and deletions made in it so far survive a power loss. False when it failed.
bool sync_directory(const char* dos_dir);

// A directory held open, whose entries are renamed, deleted and synced by their names in
// it, without walking its path again for each change (a run changes thousands).
struct OpenDirectory;

// Opens the directory (a DOS name; "" is the current one). nullptr when it cannot.
OpenDirectory* directory_open(const char* dos_dir);
// Closes it; nullptr is ignored.
void directory_close(OpenDirectory* dir);
// rename_new of two entries of the directory, given by their names in it.
bool directory_rename_new(OpenDirectory* dir, const char* from, const char* to);
// Deletes the entry of that name; false when it could not be deleted.
bool directory_remove(OpenDirectory* dir, const char* name);
// sync_directory of the open directory.
bool directory_sync(OpenDirectory* dir);

// The system's words for why the last change here failed ("Permission denied", "File
// exists"); a refusal of the test seam reads as the system's refusal of the rights.
const char* change_error_text();

// Whether entries can be made and removed in the directory: makes an empty file named
// name there (or takes the one a probe that never ended left) and removes it again.
// False, with change_error_text saying why, when the system refuses.
bool directory_probe(const char* dos_dir, const char* name);

// Whether the rights on the directory let this process make and remove entries in it,
// as far as they can be told without making one (its own rights, and a file system
// mounted read-only); changes nothing. name is the probe's, for the test seam. False,
// with change_error_text, when not.
bool directory_writable(const char* dos_dir, const char* name);

// Whether this process may write the file, without opening it for writing; false, with
// change_error_text, when not (also when it is not there).
bool file_writable(const char* dos_name);

// Test seam: a function asked before each rename_new and file_delete with the DOS name
// of the entry to rename or delete (also for the changes through an OpenDirectory, with
// the directory's DOS name before the entry's); when it answers true the call fails as
// the system's refusal would, changing nothing. It is asked the same for directory_probe
// and directory_writable, with the probe's name (no process id) as the entry, and for
// file_writable with the file's DOS name. nullptr removes it.
void set_change_refusal(bool (*refuse)(const char* dos_name));

// Whether the seam refuses a change of that entry (false without a seam).
bool change_refused(const char* dos_name);

}  // namespace platform

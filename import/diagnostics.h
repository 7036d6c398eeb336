// What the run tells the sysop about a host that will not import as it should: faults of
// the option files before the walk, mail files it will not read, names it passes over.
// Each is one line on the screen; none of them changes what the run does with the files,
// and a sound host gets none of them.
#pragma once

#include <cstdint>

#include "platform/files.h"

// After the options are read into the run: an option file that cannot be opened, an
// OUTBSZ that leaves every file (missing, without digits, 0 or below), an INMSG that
// names no directory, a file, or has a drive letter. An empty INMSG has its own line.
void report_option_faults();

// Whether an opened mail file must be left unread: an empty one (still being written),
// or one with more than one hard link (its content is another file's too). Says why on
// the screen, with the mail path.
bool mail_file_refused(platform::File* file, const char* mail_path);

// At the end of a walk of the inbound directory: how many of its files were passed over
// because their names are not DOS names, when there were any.
void report_passed_over();

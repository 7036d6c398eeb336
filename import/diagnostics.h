// What the run tells the sysop about a host that will not import as it should: faults of
// the option files before the walk, and the names it passes over. Each is one line; none
// of them changes what the run does with the files, and a sound host gets none of them.
// pelrix --check names the same faults.
#pragma once

#include <string>
#include <vector>

// After the options are read into the run: an option file that cannot be opened, an
// OUTBSZ that leaves every file (missing, without digits, 0 or below), an INMSG that
// names no directory, a file, or has a drive letter. An empty INMSG has its own line.
std::vector<std::string> option_faults();

// At the end of a walk of the inbound directory: how many of its files were passed over
// because their names are not DOS names, and the first few of them; "" when none were.
std::string passed_over_line();

// pelrix --check: reads the option files and the host files as a run would, names every
// problem a run would meet, and says what a run would do now with each claim and each
// mail file, changing nothing at all: no claim, no write, no name changed, no leftover
// removed, no journal rolled back, not even a line in PELRIX.LOG or CATASTRO.TXT. It
// takes no run lock; a run that holds one is reported. The report goes to standard
// output as plain lines; a problem's line begins with "PROBLEM: ".
#pragma once

// The whole check; gives its exit status: 0 when a run would find nothing wrong, 1 when
// the report names a problem.
int run_check();

// Whether the run may change what it has to: entries of the host directory (the journals
// beside the host files, the claims file) and of the inbound mail directory (the claims).
// A run that could not would claim a mail file and then fail, leaving it hidden under its
// claim name, or fail on every file alike; so before its first change of either
// directory the run makes sure of both and of the host files it writes, and one it cannot
// write ends it through the fatal path, once, with the system's reason, before anything
// is changed.
#pragma once

#include <string>

// The name of the probe files.
inline constexpr char kProbeName[] = ".pelrix-probe";

// Probes both directories and the rights on the host files, the first time it is called
// in a run; one that cannot be written ends the run (status 90) with the fatal line.
void ensure_writable();

// Why the directory (a DOS name; "" the host directory) cannot be written, as far as
// its rights tell without making anything in it; "" when it can. For pelrix --check.
std::string directory_write_problem(const char* dos_dir);

// The floors of the import benchmark: the least work that any importer of a directory of
// mail files pays, timed on copies of the same files. Each takes the directory's files in
// name order, as the import does, and leaves the directory empty.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Opens, reads to its end, closes and deletes each file: no durability at all.
// Seconds taken; exits the program when a file cannot be read or deleted.
double read_and_unlink_floor(const std::string& dir);

// The least that an importer needs to post each file once through a power loss, in
// batches of batch_files: claims each file by a rename in its directory (never over
// another entry), reads it, appends its bytes to the one file log, then per batch
// fdatasyncs the log, deletes the batch's claimed files and fsyncs the directory.
// Seconds taken; the log is left for the caller to check and remove.
double durable_batch_floor(const std::string& dir, const std::string& log, int batch_files = 250);

// The names of the regular files in dir, sorted by byte order.
std::vector<std::string> sorted_names(const std::string& dir);

}  // namespace bench

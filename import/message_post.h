// Posting one mail file as a message of the host: its text into the message buffer,
// then the message and gateway records into the host files, numbered from the host's
// message counter.
#pragma once

#include <cstdint>

// The key value of the variables record, zero-filled far beyond any key of BBSVBL.DAT,
// since the file layer copies as many bytes as the file's key 0 is long.
inline constexpr char kVariablesKeyValue[256] = "key";

// Clears the run's message buffer and reads the rest of the mail file (at most 16384
// bytes) into its text area, line ends made carriage returns: CR LF becomes a blank and a
// CR, a lone LF a CR, and a lone CR stays.
void read_body();

// Numbers the message and gateway records and gives them to the open batch (batch.h),
// advancing the counters in the run's copy of the variables record (the batch writes
// them back when it is written).
void post_message();

// The import run: from the banner to the summary line, one pass over the inbound mail
// directory of the host in the current directory.
#pragma once

#include <cstdint>

#include "db/btrieve.h"
#include "import/host_records.h"
#include "import/mail_header.h"
#include "platform/files.h"
#include "util/dir_search.h"

struct ImportRun {
  char gateway_name[9];      // GTWNME
  std::int32_t size_limit;   // OUTBSZ
  char search_pattern[132];  // INMSG, then a backslash and "*.*"
  // The directory of the mail paths, with its separator ("MHS\IN\"; "" the current one):
  // where the run's claims, probes and listings of the inbound directory are made.
  char mail_directory[132];
  char mail_path[128];  // full path of the current mail file
  FindRecord find_record;
  platform::File* mail_file;
  std::int32_t processed_count;
  std::int32_t left_count;
  std::int32_t not_looked_at;    // mail files a stop left before the walk came to them
  bool probed;                   // the directories were found writable (host_access.h)
  BtvFile* variables_file;       // BBSVBL.DAT
  BtvFile* gateway_file;         // GALMHS.DAT
  BtvFile* message_file;         // GALMSG.DAT
  BtvFile* claims_file;          // PELCLAIM.DAT, opened at the first claim
  std::uint8_t* message_buffer;  // host::kMessageLength bytes
  std::uint8_t* lookup_buffer;   // host::kMessageLength bytes
  std::uint8_t variables[host::kVariablesLength];
  MailHeader header;
  HeaderFindings findings;
  std::uint8_t gateway_record[host::kGatewayLength];
};

// The one run of the program.
extern ImportRun import_run;

// The whole run; gives the exit status: the low 16 bits of the processed count.
std::uint16_t run_import();

// Reads the three options into the run and builds the search pattern and the mail
// directory; false when INMSG is not set (the pattern is then empty).
bool read_run_options();

// Clears the text screen and writes the banner box.
void show_banner();

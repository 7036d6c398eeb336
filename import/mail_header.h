// The header of one MHS mail file: who it is to and from, its subject, the destination
// in the host's message base, and the two flags that decide the file's fate. The parser
// reads the header lines of the run's open mail file.
#pragma once

#include <cstdint>

struct MailHeader {
  char to_user[30];          // "** ALL **" or the user of a Summary: line
  char from_user[30];        // from the From: line
  char destination[30];      // the destination as stored in the message base
  char subject[51];          // from the Subject: line
  char key_area[34];         // key value of the destination lookup (key 2 of GALMSG.DAT)
  std::int16_t post_flag;    // 1: post the message
  std::int16_t delete_flag;  // 1: delete the mail file, count it as processed
};

// Reads header lines up to the first empty one (or the end of the file) and fills the
// run's header. An empty line is a line that begins with a carriage return, or a line
// feed alone that begins a line of the file (not the rest of a line cut at 511 bytes). 1 when the header ended at an empty line or the end of the file, 0 when
// a To: line was rejected or an Attachment line was met. The read position is left after
// the last line read.
std::int16_t parse_header();

// Empties the 512-byte line buffer and reads one line of at most 511 bytes into it; at
// the end of the file the buffer stays empty.
void read_header_line();

// The line handlers work on the line buffer. take_to_line gives 0 when it rejects the line.
std::int16_t take_to_line();
void take_from_line();
void take_subject_line();
void take_summary_line();

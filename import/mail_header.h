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

// Why the header gave the flags it did, for the lines that tell a sysop what became of a
// mail file; the flags alone decide its fate.
enum class HeaderWhy {
  forum,              // a To: line found its forum, or no line changed the flags
  not_forum_address,  // a To: address that does not begin with "/"
  address_too_long,   // a To: address longer than a forum's name can be
  no_forum,           // no forum at or after the one asked for: deleted unposted
  other_forum,        // the first message at or after it is in another forum: left
  empty_from,         // a From: line without text
  attachment,         // an Attachment line
};

// What the parser saw besides the header fields; cleared with them before each file.
struct HeaderFindings {
  HeaderWhy why;     // set by the last line that changed the flags
  bool to_line;      // a To: line was read
  bool forum_asked;  // a To: line held a "{"
  bool from_line;    // a From: line was read
  char forum[64];    // the forum it asked for, as written (cut to 63 characters)
  // The text of a From: line after the line that ended the header early, for the lines
  // that name the sender of a file left or deleted; never posted.
  char later_sender[30];
};

// Reads header lines up to the first empty one (or the end of the file) and fills the
// run's header and findings. An empty line is a line that begins with a carriage return,
// or a line feed alone that begins a line of the file (not the rest of a line cut at 511
// bytes). 1 when the header ended at an empty line or the end of the file, 0 when a To:
// line was rejected or an Attachment line was met. The read position is left after the
// last line read.
std::int16_t parse_header();

// Empties the 512-byte line buffer and reads one line of at most 511 bytes into it; at
// the end of the file the buffer stays empty. A line ends after a line feed, after a
// carriage return and the line feed that follows it, or after a carriage return alone.
void read_header_line();

// The line handlers work on the line buffer. take_to_line gives 0 when it rejects the line.
std::int16_t take_to_line();
void take_from_line();
void take_subject_line();
void take_summary_line();

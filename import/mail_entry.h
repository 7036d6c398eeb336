// One mail file of the walk: what the run finds it to be, kept apart from what the run
// then does with it, so that pelrix --check can tell what a run would do without doing
// any of it. A file is posted, deleted or left only as a whole that no writer is still
// changing: one changed within the settle time, or while it was read, is left for the
// next run.
#pragma once

#include <cstdint>
#include <string>

#include "import/mail_header.h"
#include "platform/files.h"

// Changes this recent (against the real time now, either way) mean a writer may not be
// done with the file.
inline constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;

enum class Fate { post, drop, leave };  // posted and deleted; deleted unposted; left

// Why a file is left, when it is.
enum class LeftWhy {
  none,
  too_big,       // as large as OUTBSZ or larger
  cannot_open,   // reason holds the system's words
  empty,         // nothing in it (yet)
  linked,        // more than one name
  settling,      // changed within the settle time
  changed,       // changed while it was read
  header,        // its header says so (HeaderWhy)
  cannot_claim,  // reason holds the system's words
};

struct Verdict {
  Fate fate = Fate::leave;
  LeftWhy left = LeftWhy::none;
  HeaderWhy header = HeaderWhy::forum;
  std::uint32_t size = 0;       // as the directory search gave it
  std::string reason;           // the system's words for a refusal
  platform::FileFacts facts{};  // the file as it was read
};

// Examines the mail file that the find record holds, in the run's work areas, as the run
// does before it acts: the size test, opening, the checks that it is whole and settled,
// the header with its destination lookup, and the text. The file stays open (the run's
// mail_file) when the fate is post or drop, so that the claim can make sure it is still
// what was read; it is closed otherwise.
Verdict examine_entry();

// Lets go of what examine_entry holds between files (the inbound directory), once the
// walk is done.
void examine_done();

// What becomes of the file, for the run log ("posted to /GENERAL as message 1043 from
// JOE"; number is the message's) or, with would, for pelrix --check ("post to /GENERAL
// from JOE"). Uses the run's header and findings of the same file.
std::string verdict_text(const Verdict& v, std::uint32_t number, bool would = false);

// The line the run shows on the screen for the file (without its line ends), or "" when
// its fate needs none.
std::string verdict_line(const Verdict& v);

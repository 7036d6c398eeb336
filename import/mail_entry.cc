// Examining one mail file, and the words for what becomes of it.
#include "import/mail_entry.h"

#include <cstring>

#include "import/import_run.h"
#include "import/message_post.h"
#include "platform/clock.h"
#include "platform/dir_changes.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

// Appends text to a zero-terminated field of size bytes, as much as fits.
void append_field(char* field, std::size_t size, const char* text) {
  // One byte is kept back for the closing zero: with size 8 and "MHS\" already in the field,
  // "NEW.MSG" adds only "NEW".
  std::size_t used = std::strlen(field);
  while (*text != 0 && used + 1 < size) field[used++] = *text++;
  field[used] = 0;
}

// Resets what the previous file left in the shared run, since the header parser writes just the
// fields its lines name. The finder of a later sender and the wording functions read these same
// areas afterwards.
void clear_work_areas() {
  ImportRun& run = import_run;
  std::memset(run.gateway_record, 0, sizeof run.gateway_record);
  std::memset(run.message_buffer, 0, host::kMessageLength);
  std::memset(run.lookup_buffer, 0, host::kMessageLength);
  std::memset(run.header.to_user, 0, sizeof run.header.to_user);
  std::memset(run.header.from_user, 0, sizeof run.header.from_user);
  std::memset(run.header.destination, 0, sizeof run.header.destination);
  std::memset(run.header.subject, 0, sizeof run.header.subject);
  std::memset(run.header.key_area, 0, sizeof run.header.key_area);
  run.findings = HeaderFindings{};
  // Both flags start at 1, so a file whose header changes neither is posted and then deleted.
  run.header.post_flag = 1;
  run.header.delete_flag = 1;
  copy_field(run.header.to_user, "** ALL **", sizeof run.header.to_user);
}

// Tests the distance from now in both directions: a file stamped 1 second ahead of the clock is
// still settling, while one stamped an hour ahead is not, so a wrong time stamp cannot hold mail
// back for long.
bool settling(const platform::FileFacts& facts) {
  const std::int64_t age = platform::now_ns() - facts.modified_ns;
  return age < kSettleNanoseconds && age > -kSettleNanoseconds;
}

// The inbound directory, held open from the first mail file examined: each file is
// opened at it, by the name the directory search gave, with no path to map.
platform::OpenDirectory* inbound = nullptr;

// Opens the directory on the first call and keeps it for later files. If that fails, this file is
// opened by its mapped path instead, and the next call tries the directory again.
platform::File* open_mail_file() {
  ImportRun& run = import_run;
  if (inbound == nullptr) inbound = platform::directory_open(run.mail_directory);
  if (inbound == nullptr) return platform::file_open_read(run.mail_path);
  return platform::file_open_read_in(inbound, find_name(run.find_record), run.mail_path);
}

// Size is compared along with the time, so an append shows even where the time stamp is too coarse
// to move.
bool same(const platform::FileFacts& a, const platform::FileFacts& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns;
}

// Ends an examination after the file was opened. The exits before that point fill in the verdict
// themselves, because there is no open file to close yet.
Verdict left(Verdict v, LeftWhy why) {
  platform::file_close(import_run.mail_file);
  import_run.mail_file = nullptr;
  v.fate = Fate::leave;
  v.left = why;
  return v;
}

// A header that a To: line ended early leaves its From: line unread; the text read
// after it (line ends made carriage returns, as the message text keeps them) still holds
// it, up to the empty line that ends the header.
void find_later_sender() {
  // Relies on read_body having filled the message buffer, with a zero after the text.
  const char* text = host::text_at(import_run.message_buffer, host::kMsgText);
  while (*text != 0) {
    const char* end = std::strchr(text, '\r');
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
    std::string line(text, length);
    // A CR LF in the file is kept as a space and a carriage return, so the header's empty line can
    // appear here as a single space. Stopping at it keeps a "From:" in the mail's own text from
    // being taken for the sender.
    if (line.empty() || line == " ") return;
    if (starts_with("From:", line.c_str())) {
      // The search starts at 5, just past "From:". For "From: ANN " the first character is at 6
      // and the last at 8, which gives "ANN".
      std::size_t from = line.find_first_not_of(" \t", 5);
      std::size_t last = line.find_last_not_of(' ');
      if (from != std::string::npos && last >= from)
        copy_field(import_run.findings.later_sender, line.substr(from, last - from + 1).c_str(),
                   sizeof import_run.findings.later_sender);
      // The first From: line settles it, even when it holds no name.
      return;
    }
    if (end == nullptr) return;
    text = end + 1;
  }
}

// The sender, as the lines name it.
std::string sender() {
  const char* from = import_run.header.from_user;
  // The parsed From: line wins; the later one is a fallback for wording and is never copied into
  // the header.
  if (*from == 0) from = import_run.findings.later_sender;
  return *from != 0 ? std::string("from ") + from : "no sender";
}

std::string header_reason() {
  const HeaderFindings& f = import_run.findings;
  switch (f.why) {
    case HeaderWhy::not_forum_address:
      return "To: {" + std::string(f.forum) + "} names no forum (a forum begins with /)";
    case HeaderWhy::address_too_long:
      return "the forum in To: is longer than 29 characters: " + std::string(f.forum);
    case HeaderWhy::no_forum:
      return "no forum " + std::string(f.forum);
    case HeaderWhy::other_forum:
      return "no message in the forum " + std::string(f.forum);
    case HeaderWhy::empty_from:
      return "empty From: line";
    case HeaderWhy::attachment:
      return "attachment";
    case HeaderWhy::forum:
      break;
  }
  return "";
}

// Why a file is posted with no forum, or "" when it has one.
std::string no_forum_reason() {
  const HeaderFindings& f = import_run.findings;
  // The order matters: without a To: line forum_asked is false as well, and the second reason
  // would then be given for a line that does not exist.
  if (!f.to_line) return "it has no To: line";
  if (!f.forum_asked) return "its To: line names no forum";
  return "";
}

}  // namespace

Verdict examine_entry() {
  ImportRun& run = import_run;
  Verdict v;
  v.size = find_size(run.find_record);
  // A file exactly at the limit is left too. This exit comes before the work areas are cleared and
  // the path is built, so they still describe an earlier file, and the wording for this case uses
  // only the size and the limit.
  if (static_cast<std::int32_t>(v.size) >= run.size_limit) {
    v.left = LeftWhy::too_big;
    return v;
  }
  clear_work_areas();
  copy_field(run.mail_path, run.search_pattern, sizeof run.mail_path);
  // Cuts the pattern at its wildcard to leave the directory: "MHS\IN\*.*" becomes "MHS\IN\", to
  // which the found name is added.
  if (char* star = std::strchr(run.mail_path, '*')) *star = 0;
  append_field(run.mail_path, sizeof run.mail_path, find_name(run.find_record));

  run.mail_file = open_mail_file();
  if (run.mail_file == nullptr) {
    v.left = LeftWhy::cannot_open;
    v.reason = platform::file_error_text();
    return v;
  }
  // Taken before the first read, so that a write during reading shows as a difference from these
  // facts.
  v.facts = platform::file_open_facts(run.mail_file);
  if (v.facts.size == 0) return left(v, LeftWhy::empty);
  // Its content is another file's too: deleting one name would lose the mail.
  if (v.facts.links > 1) return left(v, LeftWhy::linked);
  if (settling(v.facts)) return left(v, LeftWhy::settling);
  // The body is read from where the header parser stopped, so these two calls must stay in this
  // order. After a rejected To: line, the remaining header lines therefore become part of the
  // text.
  const bool whole_header = parse_header() != 0;
  read_body();
  if (!whole_header && !run.findings.from_line) find_later_sender();
  platform::FileFacts after{};
  // Failing to get the facts counts as a change, so the file is kept.
  if (!platform::file_facts(run.mail_file, &after) || !same(after, v.facts))
    return left(v, LeftWhy::changed);

  v.header = run.findings.why;
  // A cleared delete flag leaves the file whatever the post flag says. The header reason is stored
  // first so that the verdict carries it on this path too.
  if (!run.header.delete_flag) return left(v, LeftWhy::header);
  v.fate = run.header.post_flag ? Fate::post : Fate::drop;
  return v;
}

// With the pointer back at null, a later examination opens the directory afresh.
void examine_done() {
  platform::directory_close(inbound);
  inbound = nullptr;
}

// Call it before the next file is examined, because the forum, sender and reason come from the
// shared run and not from the verdict.
std::string verdict_text(const Verdict& v, std::uint32_t number, bool would) {
  const MailHeader& header = import_run.header;
  switch (v.fate) {
    case Fate::post: {
      std::string text = would ? "post " : "posted ";
      const std::string none = no_forum_reason();
      text +=
          none.empty() ? "to " + std::string(header.destination) : "with no forum (" + none + ")";
      // A trial has no message number yet, so number is ignored when would is set.
      if (!would) text += " as message " + std::to_string(number);
      return text + " " + sender();
    }
    case Fate::drop:
      return std::string(would ? "delete" : "deleted") + " unposted: " + header_reason() + "; " +
             sender();
    case Fate::leave:
      break;
  }
  std::string text = would ? "leave: " : "left: ";
  switch (v.left) {
    case LeftWhy::too_big:
      return text + "too big (" + std::to_string(v.size) + " bytes; OUTBSZ is " +
             std::to_string(import_run.size_limit) + ")";
    case LeftWhy::cannot_open:
      return text + "cannot be opened (" + v.reason + ")";
    case LeftWhy::empty:
      return text + "empty";
    case LeftWhy::linked:
      return text + "more than one name (hard link)";
    case LeftWhy::settling:
      return text + "still being written (changed in the last 2 seconds)";
    case LeftWhy::changed:
      return text + "changed while it was read";
    case LeftWhy::header:
      return text + header_reason() + "; " + sender();
    case LeftWhy::cannot_claim:
      return text + "cannot be claimed (" + v.reason + ")";
    case LeftWhy::none:
      break;
  }
  return text;
}

// Needs the run's path and findings to be those of the same file, as verdict_text does.
std::string verdict_line(const Verdict& v) {
  const ImportRun& run = import_run;
  const std::string file = run.mail_path;
  switch (v.fate) {
    case Fate::post: {
      const std::string none = no_forum_reason();
      // An ordinary post gets no screen line; only mail posted without a forum is pointed out.
      if (none.empty()) return "";
      return "Posted " + file + " with no forum: " + none + " (" + sender() + ").";
    }
    case Fate::drop:
      return "Deleted " + file + " unposted: there is no forum " + run.findings.forum + " (" +
             sender() + ").";
    case Fate::leave:
      break;
  }
  switch (v.left) {
    case LeftWhy::cannot_open:
      return "Could not open file: " + file + "!";
    case LeftWhy::empty:
      return "Left empty file: " + file + "!";
    case LeftWhy::linked:
      return "Left file with more than one link: " + file + "!";
    case LeftWhy::settling:
      return "Left file still being written: " + file + "!";
    case LeftWhy::changed:
      return "Left file that changed while it was read: " + file + "!";
    case LeftWhy::cannot_claim:
      return "Could not claim file: " + file + "! (" + v.reason + ")";
    case LeftWhy::header:
      // Other header reasons stay off the screen, though verdict_text still words them.
      if (v.header != HeaderWhy::other_forum) return "";
      return "Left " + file + ": the forum " + run.findings.forum + " has no message (" + sender() +
             ").";
    // Covers files that are too big, whose path was never built.
    default:
      return "";
  }
}

// The MHS header parser: the header lines of the run's open mail file fill the run's
// header and may clear its flags; a To: line looks its destination up in GALMSG.DAT.
#include <cstring>
#include <string>

#include "import/forum_lookup.h"
#include "import/import_run.h"
#include "import/mail_header.h"
#include "util/text.h"

namespace {

constexpr int kLineSize = 512;
constexpr int kNameSize = 30;

char line_buffer[kLineSize];
char subject_work[kLineSize];
char name_area[kNameSize];
// Whether the last read ended a line (took its line feed), so that the next read starts
// a line of its own. A read cut at the buffer's size leaves the rest of that line to the
// next read.
bool at_line_start = true;
bool line_starts = true;  // the line in the buffer began a line of the file

bool is_white(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

const char* skip_white(const char* p) {
  while (is_white(*p)) ++p;
  return p;
}

// Clears both flags: the file is left, for the reason given.
void clear_flags(HeaderWhy why) {
  import_run.header.post_flag = 0;
  import_run.header.delete_flag = 0;
  import_run.findings.why = why;
}

// Ends the text of a field of size bytes at the first of the stop characters and
// zero-fills the field behind it.
void cut_field(char* field, std::size_t size, const char* stops) {
  std::size_t end = std::strcspn(field, stops);
  if (end < size) std::memset(field + end, 0, size - end);
}

}  // namespace

void read_header_line() {
  std::memset(line_buffer, 0, sizeof line_buffer);
  line_starts = at_line_start;
  at_line_start = false;
  platform::File* file = import_run.mail_file;
  // As fgets reads, with a carriage return that no line feed follows as a line end of
  // its own; zero bytes are read as any other.
  int n = 0;
  while (n < kLineSize - 1) {
    const int c = platform::file_getc(file);
    if (c < 0) break;
    line_buffer[n++] = static_cast<char>(c);
    if (c == '\n') {
      at_line_start = true;
      break;
    }
    if (c != '\r') continue;
    if (platform::file_peek(file) != '\n') {
      at_line_start = true;
      break;
    }
    // A line feed that finds no room here is the rest of this line for the next read,
    // not an empty line.
    if (n < kLineSize - 1) {
      line_buffer[n++] = static_cast<char>(platform::file_getc(file));
      at_line_start = true;
    }
    break;
  }
}

std::int16_t take_to_line() {
  MailHeader& header = import_run.header;
  HeaderFindings& findings = import_run.findings;
  findings.to_line = true;
  const char* p = std::strchr(line_buffer, '{');
  if (p == nullptr) return 1;
  ++p;
  findings.forum_asked = true;
  if (starts_with("MBBS:", p)) p = skip_white(p + 5);

  // The whole address first, so that one too long for the name area is told apart from
  // one that merely has trailing blanks.
  char address[kLineSize];
  std::size_t length = std::strcspn(p, "}\r\n");
  std::size_t whole = std::strcspn(p, "}");
  std::memcpy(address, p, whole);
  while (whole > 0 && address[whole - 1] == ' ') --whole;
  address[whole] = 0;
  // What the sysop is shown is the address up to its line end.
  copy_field(findings.forum, std::string(p, length).c_str(), sizeof findings.forum);
  if (*p != '/') {
    clear_flags(HeaderWhy::not_forum_address);
    return 0;
  }
  if (whole > kNameSize - 1) {
    // A cut name could match another destination: the file is left for the BBS.
    clear_flags(HeaderWhy::address_too_long);
    return 0;
  }
  copy_field(name_area, address, kNameSize);

  char found[kNameSize + 1];
  switch (find_forum(name_area, found)) {
    case ForumFound::none:
      header.post_flag = 0;
      header.delete_flag = 1;
      findings.why = HeaderWhy::no_forum;
      return 0;
    case ForumFound::other:
      clear_flags(HeaderWhy::other_forum);
      return 0;
    case ForumFound::same:
      break;
  }
  copy_field(header.destination, found, kNameSize);
  return 1;
}

void take_from_line() {
  import_run.findings.from_line = true;
  const char* p = skip_white(std::strchr(line_buffer, ':') + 1);
  char text[kLineSize];
  copy_field(text, p, kLineSize);
  cut_field(text, sizeof text, "\n\r");
  if (text[0] == 0) {
    clear_flags(HeaderWhy::empty_from);
    return;
  }
  copy_field(import_run.header.from_user, text, 30);
  copy_field(host::text_at(import_run.gateway_record, host::kGwSender), text, host::kGwSenderWidth);
}

void take_subject_line() {
  std::memset(subject_work, 0, sizeof subject_work);
  // The colon and the one character after it are passed over, whatever that is. The
  // line buffer is zero beyond the line, so this stays within it even for "Subject:".
  const char* p = std::strchr(line_buffer, ':') + 2;
  copy_field(subject_work, p, kLineSize);
  copy_field(import_run.header.subject, subject_work, 51);
  cut_field(import_run.header.subject, sizeof import_run.header.subject, "\n\r");
}

void take_summary_line() {
  MailHeader& header = import_run.header;
  const char* p = skip_blanks(line_buffer + 8);
  if (!starts_with("MBBS: ", p)) return;
  p = skip_white(p + 5);
  const char* at = std::strchr(p, '@');
  if (at == nullptr) return;
  const char* after = at + 1;
  const char* brace = std::strchr(after, '{');
  if (!starts_with(import_run.gateway_name, after) || brace == nullptr) {
    copy_field(header.to_user, "** ALL **", 30);
    return;
  }
  copy_field(header.to_user, brace + 1, 30);
  cut_field(header.to_user, sizeof header.to_user, "}");
}

std::int16_t parse_header() {
  at_line_start = true;
  for (;;) {
    read_header_line();
    if (starts_with("To:", line_buffer)) {
      if (!take_to_line()) return 0;
    }
    if (starts_with("From:", line_buffer)) take_from_line();
    if (starts_with("Subject:", line_buffer)) take_subject_line();
    if (starts_with("Summary:", line_buffer)) take_summary_line();
    if (starts_with("Attachment", line_buffer)) {
      clear_flags(HeaderWhy::attachment);
      return 0;
    }
    if (line_buffer[0] == '\r' || line_buffer[0] == 0) return 1;
    // An empty line that ends in a line feed alone (as a Unix gateway writes the mail)
    // ends the header too; the line feed that is all a cut line has left is not one.
    if (line_buffer[0] == '\n' && line_starts) return 1;
  }
}

// The run's lines about faults of the host; each check reads what it needs afresh, so the
// run's own reading of the options stays as it is.
#include "import/diagnostics.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "import/import_run.h"
#include "import/options.h"
#include "util/dir_search.h"
#include "util/text.h"

namespace {

constexpr const char* kOptionFiles[] = {"GALMS.MSG", "BBSMAJOR.MSG"};

bool is_white(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The run's conversion takes digits after white space and a sign; without one it gives 0.
bool has_digits(const char* text) {
  while (is_white(*text)) ++text;
  if (*text == '-' || *text == '+') ++text;
  return *text >= '0' && *text <= '9';
}

// The inbound directory as INMSG gives it: the search pattern without "*.*".
std::string inbound_directory() {
  std::string pattern = import_run.search_pattern;
  const std::size_t star = pattern.find('*');
  return star == std::string::npos ? pattern : pattern.substr(0, star);
}

void report_size_limit() {
  const char* value = msg_option_word("BBSMAJOR.MSG", "OUTBSZ");
  const char* fault = nullptr;
  if (value == nullptr) {
    fault = "is not set";
  } else if (!has_digits(value)) {
    fault = "has no number";
  } else if (import_run.size_limit <= 0) {
    fault = "is 0 or below";
  }
  if (fault != nullptr) {
    con_printf("\nOUTBSZ in BBSMAJOR.MSG %s: every mail file will be left.\n", fault);
  }
}

void report_inbound() {
  const char* inbound = import_run.search_pattern;
  if (inbound[0] == 0) return;  // the run says so itself
  switch (platform::path_kind(inbound)) {
    case platform::PathKind::directory:
      return;
    case platform::PathKind::no_path:  // a name that is not empty gives none for its drive
      con_printf("\nINMSG in GALMS.MSG has a drive letter, which names nothing here: %s\n",
                 inbound);
      return;
    case platform::PathKind::file:
      con_printf("\nINMSG in GALMS.MSG names a file, not a directory: %s\n", inbound);
      return;
    default:
      con_printf("\nINMSG in GALMS.MSG names no directory: %s\n", inbound);
      return;
  }
}

}  // namespace

void report_option_faults() {
  for (const char* name : kOptionFiles) {
    platform::File* file = platform::file_open_read(name);
    if (file == nullptr) {
      con_printf("\nCould not open option file: %s!\n", name);
    } else {
      platform::file_close(file);
    }
  }
  report_size_limit();
  report_inbound();
}

bool mail_file_refused(platform::File* file, const char* mail_path) {
  platform::FileFacts facts{};
  if (!platform::file_facts(file, &facts)) return false;
  if (facts.size == 0) {
    con_printf("\nLeft empty file: %s!\n", mail_path);
    return true;
  }
  if (facts.links > 1) {
    con_printf("\nLeft file with more than one link: %s!\n", mail_path);
    return true;
  }
  return false;
}

void report_passed_over() {
  const std::int32_t count = dir_passed_over(inbound_directory().c_str());
  if (count > 0) {
    con_printf("\nPassed over %s files whose names are not DOS names.\n", long_to_text(count));
  }
}

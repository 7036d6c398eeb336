// The run's lines about faults of the host; each check reads what it needs afresh, so the
// run's own reading of the options stays as it is.
#include "import/diagnostics.h"

#include "import/import_run.h"
#include "import/options.h"
#include "platform/files.h"
#include "util/dir_search.h"

namespace {

constexpr const char* kOptionFiles[] = {"GALMS.MSG", "BBSMAJOR.MSG"};
constexpr std::size_t kNamesShown = 3;

bool is_white(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The run's conversion takes digits after white space and a sign; without one it gives 0.
bool has_digits(const char* text) {
  while (is_white(*text)) ++text;
  if (*text == '-' || *text == '+') ++text;
  return *text >= '0' && *text <= '9';
}

std::string size_limit_fault() {
  const char* value = msg_option_word("BBSMAJOR.MSG", "OUTBSZ");
  const char* fault = nullptr;
  if (value == nullptr) {
    fault = "is not set";
  } else if (!has_digits(value)) {
    fault = "has no number";
  } else if (import_run.size_limit <= 0) {
    fault = "is 0 or below";
  }
  if (fault == nullptr) return "";
  return std::string("OUTBSZ in BBSMAJOR.MSG ") + fault + ": every mail file will be left.";
}

std::string inbound_fault() {
  // The search pattern's directory part, as INMSG gave it.
  std::string inbound = import_run.search_pattern;
  if (inbound.empty()) return "";  // the run says so itself
  inbound.erase(inbound.find_last_of("\\/") + 1);
  if (inbound.size() > 1) inbound.pop_back();
  switch (platform::path_kind(inbound.c_str())) {
    case platform::PathKind::directory:
      return "";
    case platform::PathKind::no_path:  // a name that is not empty gives none for its drive
      return "INMSG in GALMS.MSG has a drive letter, which names nothing here: " + inbound;
    case platform::PathKind::file:
      return "INMSG in GALMS.MSG names a file, not a directory: " + inbound;
    default:
      return "INMSG in GALMS.MSG names no directory: " + inbound;
  }
}

}  // namespace

std::vector<std::string> option_faults() {
  std::vector<std::string> faults;
  for (const char* name : kOptionFiles) {
    platform::File* file = platform::file_open_read(name);
    if (file == nullptr) {
      faults.push_back(std::string("Could not open option file: ") + name + "!");
    } else {
      platform::file_close(file);
    }
  }
  for (std::string fault : {size_limit_fault(), inbound_fault()}) {
    if (!fault.empty()) faults.push_back(fault);
  }
  return faults;
}

std::string passed_over_line() {
  std::vector<std::string> names;
  const std::int32_t count = dir_passed_over(import_run.mail_directory, &names);
  if (count == 0) return "";
  std::string line =
      "Passed over " + std::to_string(count) + " files whose names are not DOS names: ";
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    line += (i > 0 ? ", " : "") + names[i];
  }
  if (names.size() > kNamesShown)
    line += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return line + ".";
}

// pelrix --check: the flow of the check, its report, and the mail files.
#include "import/check_run.h"

#include <cstdio>
#include <string>

#include "fatal/fatal.h"
#include "fatal/memory.h"
#include "import/check_report.h"
#include "import/diagnostics.h"
#include "import/host_access.h"
#include "import/import_run.h"
#include "import/mail_entry.h"
#include "import/options.h"
#include "platform/record_manager.h"
#include "platform/run_lock.h"

namespace {

// Decides the exit status of run_check, which does not reset it: the count lasts as long as the
// process.
int problems = 0;

// The holder is 0 for none, a process number when positive, and negative when it cannot be found
// out. None of the three counts as a problem, so a held lock leaves the exit status alone.
void check_lock() {
  const int holder = platform::run_lock_holder(".");
  if (holder == 0) {
    check_line("Run lock: no run is working here");
  } else if (holder > 0) {
    check_line("Run lock: a run is working here now (process " + std::to_string(holder) +
               "); what follows may change under it");
  } else {
    check_line("Run lock: whether a run is working here cannot be told");
  }
}

// The options as a run reads them; false when INMSG is not set.
bool check_options() {
  // Must come first: it fills the gateway name and size limit in import_run that are printed
  // below.
  const bool inbound = read_run_options();
  const ImportRun& run = import_run;
  const char* gateway = msg_option("GALMS.MSG", "GTWNME");
  check_line(std::string("GALMS.MSG: GTWNME ") +
             (gateway ? "{" + std::string(run.gateway_name) + "}" : "not set") + ", INMSG " +
             (inbound ? "{" + std::string(msg_option("GALMS.MSG", "INMSG")) + "}" : "not set"));
  const char* limit = msg_option("BBSMAJOR.MSG", "OUTBSZ");
  check_line(std::string("BBSMAJOR.MSG: OUTBSZ ") +
             (limit ? "{" + std::string(limit) + "}, a size limit of " +
                          std::to_string(run.size_limit) + " bytes"
                    : "not set"));
  // These faults do not change the result. With an OUTBSZ of 0 the check still goes on to the host
  // files and the mail.
  for (const std::string& fault : option_faults()) check_problem(fault);
  if (!inbound) check_problem("INMSG in GALMS.MSG is not set: a run stops with a fatal error");
  return inbound;
}

void check_directories() {
  // The empty name stands for the current directory, the host's own. The cast gives both elements
  // one type, which the braced list needs.
  for (const char* dir : {"", static_cast<const char*>(import_run.mail_directory)}) {
    const std::string problem = directory_write_problem(dir);
    if (!problem.empty()) check_problem(problem + ": a run stops before it claims a mail file");
  }
}

// What a run would do with each mail file of the walk, now.
void check_mail() {
  ImportRun& run = import_run;
  // Indexed by the number of the verdict's fate: 0 post, 1 delete, 2 leave. The closing line
  // relies on that order, so a new fate needs a change in both places.
  int counts[3] = {0, 0, 0};
  if (!dir_first(&run.find_record, run.search_pattern, 0)) {
    check_line(std::string("Mail files in ") + run.mail_directory + ": none");
    return;
  }
  // The entry already found is not among the remaining ones, hence the 1: five files are one found
  // and four remaining.
  check_line(std::string("Mail files in ") + run.mail_directory + ": " +
             std::to_string(1 + dir_remaining(run.find_record)) + "; what a run would do now:");
  do {
    // Path and file handle are shared state in import_run, so both are reset for each entry and
    // nothing carries over to the next.
    run.mail_path[0] = 0;
    const Verdict v = examine_entry();
    platform::file_close(run.mail_file);
    run.mail_file = nullptr;
    ++counts[static_cast<int>(v.fate)];
    check_line(std::string("  ") + find_name(run.find_record) + ": " + verdict_text(v, 0, true));
  } while (dir_next(&run.find_record));
  examine_done();
  check_line("That is " + std::to_string(counts[0]) + " to post, " + std::to_string(counts[1]) +
             " to delete unposted and " + std::to_string(counts[2]) + " to leave.");
}

}  // namespace

void check_line(const std::string& text) {
  std::printf("%s\n", text.c_str());
}

void check_problem(const std::string& text) {
  ++problems;
  check_line("PROBLEM: " + text);
}

int check_problems() {
  return problems;
}

int run_check() {
  // Nothing of the host may change, not even the fatal log.
  platform::set_record_manager_read_only();
  btv_set_open_mode(kBtvOpenReadOnly);
  fatal_keep_log(false);
  ImportRun& run = import_run;
  run = ImportRun{};
  check_line("pelrix --check in " + platform::record_manager_file_path(".") +
             " (nothing is changed)");
  check_lock();
  // Without INMSG there is no mail directory to look in, so the host files, claims and mail are
  // all skipped and just the option problems are reported.
  if (check_options()) {
    check_directories();
    // Allocated before check_host_files, because check_messages reads the last message into the
    // lookup buffer.
    run.message_buffer = static_cast<std::uint8_t*>(get_memory(host::kMessageLength));
    run.lookup_buffer = static_cast<std::uint8_t*>(get_memory(host::kMessageLength));
    if (check_host_files()) {
      check_mail();
    } else {
      check_line("The mail files are not looked at: their forums cannot be looked up.");
    }
    const std::string passed = passed_over_line();
    if (!passed.empty()) check_problem(passed);
    // Needed on both paths: check_host_files may have opened some of the files even when it gave
    // false.
    close_checked_files();
    free_memory(run.message_buffer);
    free_memory(run.lookup_buffer);
  }
  if (problems == 0) {
    check_line("No problems: a run would find nothing wrong.");
    return 0;
  }
  check_line(std::to_string(problems) + (problems == 1 ? " problem." : " problems."));
  return 1;
}

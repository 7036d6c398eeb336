// Probing the host and inbound directories before the run changes either.
#include "import/host_access.h"

#include "fatal/fatal.h"
#include "import/import_run.h"
#include "platform/dir_changes.h"
#include "platform/record_manager.h"

namespace {

// The name of a directory in the fatal line.
std::string described(const char* dos_dir) {
  if (*dos_dir == 0) return "The host directory";
  std::string dir = dos_dir;
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return "The inbound mail directory " + dir;
}

// The files a run writes, as a run opens them; a file write-protected on its own would
// open for reading and refuse the first write, after a claim.
constexpr const char* kWrittenFiles[] = {"BBSVBL.DAT", "GALMHS.DAT", "GALMSG.DAT", "PELCLAIM.DAT"};

void probe(const char* dos_dir) {
  if (platform::directory_probe(dos_dir, kProbeName)) return;
  const std::string what = described(dos_dir);
  fatal_error("%s cannot be written (%s); nothing was changed.", what.c_str(),
              platform::change_error_text());
}

}  // namespace

void ensure_writable() {
  if (import_run.probed) return;
  import_run.probed = true;
  probe("");
  if (import_run.mail_directory[0] != 0) probe(import_run.mail_directory);
  for (const char* file : kWrittenFiles) {
    // The file the record manager would write: the name's own, or on a host of the common
    // SQLite layout the FILE.db beside it (a classic .DAT there is never written).
    const std::string used = platform::record_manager_file_used(file);
    if (!used.empty() && !platform::file_writable(used.c_str())) {
      const std::string shown =
          used == file ? std::string(file) : std::string(file) + " (" + used + ")";
      fatal_error("The host file %s cannot be written (%s); nothing was changed.", shown.c_str(),
                  platform::change_error_text());
    }
  }
}

std::string directory_write_problem(const char* dos_dir) {
  if (platform::directory_writable(dos_dir, kProbeName)) return "";
  return described(dos_dir) + " cannot be written (" + platform::change_error_text() + ")";
}

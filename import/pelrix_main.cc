// pelrix: imports the MHS mail of the host in the current directory. The run takes no
// arguments; --help and --version only print and touch nothing.
#include <cstdio>
#include <cstring>

#include "import/import_run.h"
#include "platform/process.h"
#include "platform/stdio_query.h"

namespace {

constexpr const char* kUsage = "usage: pelrix [--help | --version]";

constexpr const char* kHelp =
    "usage: pelrix [--help | --version]\n"
    "\n"
    "Imports the MHS mail files of the host BBS whose directory is the current one.\n"
    "Reads GTWNME and INMSG from GALMS.MSG and OUTBSZ from BBSMAJOR.MSG, posts each\n"
    "suitable mail file of the INMSG directory into GALMSG.DAT and GALMHS.DAT, numbered\n"
    "from BBSVBL.DAT, and deletes it. A key pressed during the run stops it after the\n"
    "current file. The exit status is the number of mail files processed (its low 8\n"
    "bits); 90 after a fatal error, which is logged in CATASTRO.TXT.\n";

constexpr const char* kVersion = "PELRIX Version 3.00, MHS importer\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    platform::exit_process(0);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersion, stdout);
    platform::exit_process(0);
  }
  if (argc > 1) {
    platform::write_error_line(kUsage);
    platform::exit_process(2);
  }
  platform::exit_process(run_import());
}

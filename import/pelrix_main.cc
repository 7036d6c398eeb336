// pelrix: imports the MHS mail of the host in the current directory. The run takes no
// arguments; --help and --version only print and touch nothing, and --check reports on
// the host without changing it.
#include <cstdio>
#include <cstring>
#include <string>

#include "import/check_run.h"
#include "import/import_run.h"
#include "platform/process.h"
#include "platform/stdio_query.h"

namespace {

constexpr const char* kUsage = "usage: pelrix [--check | --help | --version]";

constexpr const char* kHelp =
    "usage: pelrix [--check | --help | --version]\n"
    "\n"
    "Imports the MHS mail files of the host BBS whose directory is the current one.\n"
    "Reads GTWNME and INMSG from GALMS.MSG and OUTBSZ from BBSMAJOR.MSG, posts each\n"
    "suitable mail file of the INMSG directory into GALMSG.DAT and GALMHS.DAT, numbered\n"
    "from BBSVBL.DAT, and deletes it; each run appends what it did to PELRIX.LOG. A key\n"
    "pressed during the run stops it after the current file. The exit status is the\n"
    "number of mail files processed (its low 8 bits); 90 after a fatal error, which is\n"
    "logged in CATASTRO.TXT.\n"
    "\n"
    "  --check    say what is wrong with the host and what a run would do now with each\n"
    "             mail file, changing nothing; exit status 0 when nothing is wrong, 1 else\n";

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
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) platform::exit_process(run_check());
  if (argc > 1) {
    // The first argument out of place: one pelrix does not know, or any after the first.
    const bool known = std::strcmp(argv[1], "--help") == 0 ||
                       std::strcmp(argv[1], "--version") == 0 ||
                       std::strcmp(argv[1], "--check") == 0;
    const char* arg = known ? argv[2] : argv[1];
    const bool option = !known && arg[0] == '-';
    platform::write_error_line(std::string("pelrix: ") +
                               (option ? "unknown option " : "unexpected argument ") + arg);
    platform::write_error_line(kUsage);
    platform::exit_process(2);
  }
  platform::exit_process(run_import());
}

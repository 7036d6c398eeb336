// One run of the pelrix binary for the import benchmarks: in a host's directory, its output
// thrown away, on a keyboard where no key is ever pressed, timed from fork to exit.
#pragma once

#include <string>

namespace bench {

struct PelrixRun {
  double seconds;
  int status;      // its exit status: the low 8 bits of the number of files it processed
  double peak_mb;  // its max RSS
};

// Runs pelrix in dir; fails the benchmark when it cannot be started or does not exit.
PelrixRun run_pelrix(const std::string& pelrix, const std::string& dir);

}  // namespace bench

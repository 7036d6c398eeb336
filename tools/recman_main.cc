// recman: maintenance utility for record-manager files.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands.h"

int main(int argc, char** argv) {
  // Every write inside a transaction opens and releases an SQLite savepoint whose buffer
  // sits at the top of the heap; with glibc's default trim threshold each release hands
  // the memory back to the system and the next write faults it in again, which made a
  // load eight times slower. Keeping up to 32 MB of free heap costs a utility nothing.
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
  std::vector<std::string> args(argv + 1, argv + argc);
  return recman_tools::run_recman(args, stdout, stderr);
}

// recman: maintenance utility for record-manager files.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return recman_tools::run_recman(args, stdout, stderr);
}

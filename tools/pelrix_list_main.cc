// pelrix-list: lists the messages of a host BBS.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/host_listing.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return recman_tools::run_pelrix_list(args, stdout, stderr);
}
